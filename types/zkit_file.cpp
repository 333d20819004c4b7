// File values: opening, mapping and reading the named file, the registry
// operations of the P_DISKFILE and P_MAPFILE rows, their XDR codec, and
// the XY-vector helpers.
//
// A file value opens its file read-only and maps it private and read-only.
// Only files this process created (FILEOBJ_OWNED) are written, and only
// they are deleted when their value is released.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/zkit_xdr_opaque_int.h"
#include "types/zkit_file_int.h"
#include "types/zkit_output_int.h"
#include "types/zkit_types_internal.h"
#include "types/zkit_xdr_int.h"
#include "zkit_filevalue.h"
#include "runtime/zkit_entry_int.h"

namespace {

constexpr int kMapFailed = 410;
constexpr int kOutOfMemory = 1;
constexpr size_t kMaxName = 4095;
// Pieces of 4096 bytes are a multiple of four, the XDR unit, so in an encoded content only the
// last piece can need padding: 5001 bytes go out as 4096 and 905, and just the 905 are padded. A
// size that is not a multiple of four would put padding in the middle of the content.
constexpr uint32_t kPiece = 4096;
constexpr uint32_t kTraceSwapHi = 0x10;
// The flags that may cross a stream. FILEOBJ_OWNED is left out because it decides deletion and the
// right to read; xdr_file sends ownership as a separate integer, and the receiver sets the flag
// only for a temporary file it made itself.
constexpr uint32_t kPeerFlags = FILEOBJ_MAPPED | FILEOBJ_KEEP | FILEOBJ_MUSTOPEN;

// Both parts are needed before a file can be opened: the name to find it and the info block to
// hold its stream, length and mapping.
bool named(const PropValue *v) { return v && v->f.info && !zb_blank_text(v->f.name); }

// Text input trimming: white space, 0xA0 and double quotes at both ends.
bool trimmed_char(unsigned char c) { return zb_isblank_char(c) || c == '"'; }

std::string trim(const char *text) {
    const char *b = text, *e = text + std::strlen(text);
    while (b < e && trimmed_char(static_cast<unsigned char>(*b))) ++b;
    while (e > b && trimmed_char(static_cast<unsigned char>(e[-1]))) --e;
    return std::string(b, e);
}

// Reads n bytes at offset off of the stream without moving its position.
bool read_at(FILE *fp, char *buf, size_t n, int64_t off) {
    int fd = fileno(fp);
    while (n) {
        ssize_t r = pread(fd, buf, n, off);
        if (r < 0 && errno == EINTR) continue;
        // End of file before n bytes counts as failure too, so a file that has become shorter than
        // its recorded length is never reported as read in full.
        if (r <= 0) return false;
        buf += r;
        off += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The directory list of the content setting, read under the global lock.
std::string content_dirs() {
    ZBmutexLock(&globcontrol.globalmutex);
    // The text is copied while the lock is held, so the caller can work through the list
    // afterwards without depending on the shared pointer.
    std::string dirs = globcontrol.filecontentdirs ? globcontrol.filecontentdirs : "";
    ZBmutexUnlock(&globcontrol.globalmutex);
    return dirs;
}

// Whether the content of the value's file may be read: files this process
// made, and files whose real path lies in a listed directory.
bool content_allowed(const PropValue *v) {
    if (!named(v)) return false;
    // Ownership is tested first, so the process's own temporary files stay readable even when no
    // directory is configured.
    if (v->f.info->flags & FILEOBJ_OWNED) return true;
    std::string dirs = content_dirs();
    if (dirs.empty()) return false;
    char real[PATH_MAX];
    // The path is resolved before the comparison, so symbolic links and ".." parts count by where
    // they really lead. A file that does not exist cannot be resolved and is refused.
    if (!realpath(v->f.name, real)) return false;
    std::string path(real);
    size_t pos = 0;
    // Entries are separated by tabs or colons. With "/a:/b" the first turn takes "/a" and sets pos
    // to 3, the second takes "/b" and sets pos to 6, which is past the size of 5 and ends the
    // loop.
    while (pos <= dirs.size()) {
        size_t end = dirs.find_first_of("\t:", pos);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(pos, end - pos);
        pos = end + 1;
        char rdir[PATH_MAX];
        // Empty entries and directories that cannot be resolved are passed over; they grant
        // nothing and do not stop the search.
        if (dir.empty() || !realpath(dir.c_str(), rdir)) continue;
        std::string d(rdir);
        // The closing slash makes the prefix end at a directory boundary: "/data" becomes
        // "/data/", which matches "/data/x" but not "/database/x". The root already ends in a
        // slash and stays as it is.
        if (d.back() != '/') d += '/';
        if (path.compare(0, d.size(), d) == 0) return true;
    }
    return false;
}

// A new value {name, info} in ctx; the name is copied.
bool make_value(PropValueP out, const char *name, uint32_t flags, ContextP ctx) {
    *out = pv_null;
    // The block is zeroed, so a new value starts with no stream, no mapping, no MIME type and a
    // length of 0. The functions that open, map and release the file rely on these nulls.
    auto *info = static_cast<FileObjInfo *>(ZBcontextCalloc(sizeof(FileObjInfo), ctx));
    if (!info) return false;
    char *n = ZBdupString(name, ctx);
    if (!n) {
        ZBcontextFree(info, ctx);
        return false;
    }
    info->flags = flags;
    out->f.name = n;
    out->f.info = info;
    return true;
}

// A new temporary file of this process (created at once, mode 0600).
char *new_tmp_file(const char *suffix) { return ZBtmpFileName("zorbek", suffix, nullptr); }

// Compares the content of two open files of equal size piece by piece.
int compare_streams(const FileObjInfo &a, const FileObjInfo &b) {
    char pa[kPiece], pb[kPiece];
    for (int64_t off = 0; off < a.len; off += kPiece) {
        // The last piece may be short: for a length of 5000 the pieces are 4096 and 904 bytes.
        // Each side comes from its mapping if it has one and is read into its own buffer
        // otherwise, so a mapped file can be compared with an unmapped one.
        size_t n = static_cast<size_t>(a.len - off < kPiece ? a.len - off : kPiece);
        const char *ca = a.map ? static_cast<const char *>(a.map) + off : pa;
        const char *cb = b.map ? static_cast<const char *>(b.map) + off : pb;
        if ((!a.map && !read_at(a.fp, pa, n, off)) || (!b.map && !read_at(b.fp, pb, n, off)))
            return 0;  // unreadable content counts as equal
        int c = std::memcmp(ca, cb, n);
        if (c) return c < 0 ? -1 : 1;
    }
    return 0;
}

int file_default(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef,
                 PropValueP out, uint32_t flags) {
    if (!out) return 0;
    // A blank default means no file and succeeds with pv_null. It must be caught here, because
    // ZBgenericFileStringInput fails on a null text and answers an empty name by creating a
    // temporary file.
    if (zb_blank_text(text)) {
        *out = pv_null;
        return 1;
    }
    return ZBgenericFileStringInput(text, ps, ctx, flags, ef, out);
}

// The output flags the text member reads (the bits of the text-output
// layer).
constexpr uint32_t kOutQuote = 0x1, kOutSymbolic = 0x10, kOutSql = 0x100, kOutSqlArray = 0x200,
                   kOutEmptyNull = 0x20000, kOutSqlText = 0x80000, kOutFileContent = 0x200000;
// ZBfileStringOutput turns this code into field 2, so both numbers give the size.
constexpr int64_t kSizeField = 32766;  // the field code of "size"

// A bounded text in the caller's buffer; what does not fit is cut.
struct Out {
    char *buf;
    // n counts the bytes written without the terminator and stays below size, so there is always a
    // place for the closing zero. A buffer of 8 bytes starts with room for 7; one of size 0 has no
    // room and is never written to.
    size_t size, n = 0;
    Out(char *b, size_t s) : buf(b), size(s) {
        if (size) buf[0] = '\0';
    }
    size_t room() const { return size ? size - 1 - n : 0; }
    void put(const char *s, size_t len) {
        if (len > room()) len = room();
        std::memcpy(buf + n, s, len);
        n += len;
        if (size) buf[n] = '\0';
    }
    void put(const char *s) { put(s, std::strlen(s)); }
    // A number in decimal (the "%llu", "%lu" and "%u" forms alike).
    void num(unsigned long long v) {
        char t[32];
        int k = std::snprintf(t, sizeof t, "%llu", v);
        if (k > 0) put(t, static_cast<size_t>(k));
    }
    // Upper-case hexadecimal pairs while more than `keep` bytes of room stay.
    void hex(const char *d, size_t len, size_t keep) {
        static const char digits[] = "0123456789ABCDEF";
        // A pair is written only while room() is greater than keep, so the text is cut between
        // whole bytes and space stays for what the caller adds after it. With a 10-byte buffer,
        // "x'" and a keep of 4, room goes 7, 5, 3: two bytes are shown and the closing quote still
        // fits.
        for (size_t i = 0; i < len && room() + 1 >= keep + 2; i++) {
            char pair[2] = {digits[static_cast<unsigned char>(d[i]) >> 4],
                            digits[static_cast<unsigned char>(d[i]) & 15]};
            put(pair, 2);
        }
    }
    int done(size_t *outlen, int r) const {
        if (outlen) *outlen = n;
        return r;
    }
};

// The name, plain or quoted, or the form of an empty name.
void put_name(Out &o, const char *name, uint32_t flags) {
    if (zb_blank_text(name)) {
        // A blank name is written as NULL unless kOutEmptyNull is set; with that flag it becomes a
        // pair of quotes in quoted output and nothing at all in plain output.
        if (!(flags & kOutEmptyNull)) o.put("NULL");
        else if (flags & kOutQuote) o.put("\"\"");
        return;
    }
    if (!(flags & kOutQuote)) return o.put(name);
    char *esc = stresc(nullptr, 0, name, -1, nullptr, nullptr, 0);
    o.put("\"");
    // If no escaped copy could be made, the raw name is put between the quotes, so the output
    // keeps its shape.
    o.put(esc ? esc : name);
    o.put("\"");
    ZBfree(esc);
}

}  // namespace

extern "C" {

int ZBensureFileIsOpened(PropValueP v) {
    if (!named(v)) return 0;
    FileObjInfo *info = v->f.info;
    if (info->fp) return 1;
    // The length is cleared before the attempt, so a file that cannot be opened reports 0 and not
    // the length from an earlier opening.
    info->len = 0;
    // The "e" in the mode sets close-on-exec, which keeps the descriptor from passing to programs
    // this process starts.
    info->fp = std::fopen(v->f.name, "rbe");
    if (!info->fp) return 0;
    struct stat st;
    if (fstat(fileno(info->fp), &st) == 0) info->len = st.st_size;
    return 1;
}

// Opens the file if needed and maps it if the value has FILEOBJ_MAPPED. Success does not promise a
// mapping: without that flag, or for an empty file, info->map stays null, so callers must test it
// and fall back to read_at. A negative size asks for the whole file; an existing mapping is kept
// whatever size is asked for.
int ZBensureFileIsMapped(PropValueP v, int64_t size) {
    if (!ZBensureFileIsOpened(v)) return 0;
    FileObjInfo *info = v->f.info;
    if (!(info->flags & FILEOBJ_MAPPED) || info->map) return 1;
    struct stat st;
    // The size is taken afresh, since the file may have changed between opening and mapping; the
    // length noted at opening serves only if that fails.
    int64_t whole = fstat(fileno(info->fp), &st) == 0 ? st.st_size : info->len;
    // A read-only mapping past the end of the file cannot be read.
    info->len = size < 0 || size > whole ? whole : size;
    // mmap refuses a length of 0, so this case must succeed before the call is reached.
    if (info->len == 0) return 1;  // an empty file has no mapping
    void *m = mmap(nullptr, static_cast<size_t>(info->len), PROT_READ, MAP_PRIVATE,
                   fileno(info->fp), 0);
    if (m == MAP_FAILED) return 0;
    info->map = m;
    return 1;
}

int ZBensureFileIsClosed(PropValueP v) {
    if (!v || !v->f.info) return 1;
    FileObjInfo *info = v->f.info;
    // munmap needs the length that was mapped, so info->len must not change while info->map is
    // set. The opening and mapping functions keep to this by returning early when their work is
    // already done. The length itself stays in place after closing.
    if (info->map) munmap(info->map, static_cast<size_t>(info->len));
    info->map = nullptr;
    if (info->fp) std::fclose(info->fp);
    info->fp = nullptr;
    return 1;
}

// Returns the content as a new buffer with a zero byte added after it, to be released with ZBfree;
// size gives the length without that byte, which matters for content holding zeros. Null means
// refused, unreadable or out of memory, while an empty file gives an empty buffer. After a read,
// mode 1 closes the file, mode 2 closes it only if this call opened it, and other modes leave it
// open.
char *ZBgetFileContent(PropValueP v, int64_t *size, int mode) {
    if (size) *size = 0;
    // Noted before mapping, which opens the file; afterwards mode 2 could not tell who had opened
    // it.
    bool was_open = v && v->f.info && v->f.info->fp;
    if (!content_allowed(v) || !ZBensureFileIsMapped(v, -1)) return nullptr;
    FileObjInfo *info = v->f.info;
    char *buf = static_cast<char *>(ZBmalloc(static_cast<size_t>(info->len) + 1));
    bool ok = buf != nullptr;
    if (ok && info->len) {
        if (info->map) std::memcpy(buf, info->map, static_cast<size_t>(info->len));
        else ok = read_at(info->fp, buf, static_cast<size_t>(info->len), 0);
    }
    if (ok) {
        buf[info->len] = '\0';
        if (size) *size = info->len;
    } else {
        ZBfree(buf);
        buf = nullptr;
    }
    if (mode == 1 || (mode == 2 && !was_open)) ZBensureFileIsClosed(v);
    return buf;
}

// Orders by availability, then length, then bytes. Two files that cannot be opened are equal, and
// one that cannot comes before one that can. Because length decides first, a 3-byte file comes
// before a 4-byte one whatever they contain; content is read only for equal lengths.
int32_t ZBfileComparison(PropValueP a, PropValueP b, uint32_t, uint32_t, int64_t, int64_t) {
    bool oa = ZBensureFileIsMapped(a, -1), ob = ZBensureFileIsMapped(b, -1);
    if (!oa) return ob ? -1 : 0;
    if (!ob) return 1;
    const FileObjInfo &ia = *a->f.info, &ib = *b->f.info;
    if (ia.len != ib.len) return ia.len < ib.len ? -1 : 1;
    return compare_streams(ia, ib);
}

// Common path of the text inputs. The trimmed text becomes the name, and an empty one gets a new
// temporary file that the value owns. FILEOBJ_MUSTOPEN decides what a file that cannot be opened
// means: with it the input fails and out returns to pv_null, without it the value is kept and
// opening is tried again on later use.
int ZBgenericFileStringInput(const char *text, PropDefinitionP, ContextP ctx, uint32_t flags,
                             ErrorFuncP ef, PropValueP out) try {
    if (!out) return 0;
    *out = pv_null;
    if (!text) return 0;
    std::string name = trim(text);
    // A longer name is cut to the limit, not refused.
    if (name.size() > kMaxName) name.resize(kMaxName);
    if (name.empty()) {
        char *tmp = new_tmp_file(nullptr);
        if (!tmp) return 0;
        name = tmp;
        ZBfree(tmp);
        flags |= FILEOBJ_OWNED;
    }
    if (!make_value(out, name.c_str(), flags, ctx)) return ZBerror(ef, kOutOfMemory);
    if (ZBensureFileIsMapped(out, -1) || !(flags & FILEOBJ_MUSTOPEN)) return 1;
    ZBfreeFile(out, -1, ctx);
    // The message takes the name from the local string, because ZBfreeFile has just released the
    // value's copy.
    return ZBerror(ef, kMapFailed, name.c_str());
} catch (...) {
    zkit::report_exception("ZBgenericFileStringInput", ef);
    return 0;
}

int ZBfileStringInput(const char *text, const char *, PropDefinitionP ps, int64_t, ContextP ctx,
                      ErrorFuncP ef, PropValueP out) {
    return ZBgenericFileStringInput(text, ps, ctx, FILEOBJ_MUSTOPEN, ef, out);
}

int ZBmapFileStringInput(const char *text, const char *, PropDefinitionP ps, int64_t,
                         ContextP ctx, ErrorFuncP ef, PropValueP out) {
    return ZBgenericFileStringInput(text, ps, ctx, FILEOBJ_MUSTOPEN | FILEOBJ_MAPPED, ef, out);
}

// With no flags the file need not exist yet, so a parameter can name a file that appears later.
int ZBparamFileStringInput(const char *text, const char *, PropDefinitionP ps, int64_t,
                           ContextP ctx, ErrorFuncP ef, PropValueP out) {
    return ZBgenericFileStringInput(text, ps, ctx, 0, ef, out);
}

int ZBfileDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef,
                  PropValueP out) {
    return file_default(text, ps, ctx, ef, out, 0);
}

int ZBmapFileDefault(const char *text, PropDefinitionP ps, ContextP ctx, ErrorFuncP ef,
                     PropValueP out) {
    return file_default(text, ps, ctx, ef, out, FILEOBJ_MAPPED);
}

// Only element -1, the whole value, is released; for any other element the call does nothing and
// reports success. ctx must be the context the value was made in, as the info, MIME type and name
// are returned to it.
int ZBfreeFile(PropValueP v, int64_t element, ContextP ctx) {
    if (!v || element != -1) return 1;
    ZBensureFileIsClosed(v);
    FileObjInfo *info = v->f.info;
    // FILEOBJ_KEEP overrides ownership and leaves the file on disk. The trace and the unlink need
    // the name, so they come before it is freed.
    if (v->f.name && info && (info->flags & FILEOBJ_OWNED) && !(info->flags & FILEOBJ_KEEP)) {
        ZBtrace(0, kTraceSwapHi, "delete tmp property data file %s", v->f.name);
        unlink(v->f.name);
    }
    if (info) ZBcontextFree(info->mimetype, ctx);
    ZBcontextFree(info, ctx);
    ZBcontextFree(v->f.name, ctx);
    *v = pv_null;
    return 1;
}

// An owned file is copied as a hard link under a new temporary name, so
// that each value deletes only its own name; any other file is named by
// the copy as it is.
PropValue ZBfileDuplication(PropValueP src, PropDefinitionP, ContextP ctx, ErrorFuncP ef) {
    PropValue copy = pv_null;
    auto *info = static_cast<FileObjInfo *>(ZBcontextCalloc(sizeof(FileObjInfo), ctx));
    if (!info) {
        ZBerror(ef, kOutOfMemory);
        return pv_null;
    }
    if (!named(src)) {
        ZBcontextFree(info, ctx);
        return pv_null;
    }
    const FileObjInfo *si = src->f.info;
    copy.f.info = info;
    // Ownership is not inherited with the other flags; it is set below only once the copy has a
    // name of its own to delete.
    info->flags = si->flags & ~FILEOBJ_OWNED;
    if (si->mimetype && !(info->mimetype = ZBdupString(si->mimetype, ctx))) {
        ZBfreeFile(&copy, -1, ctx);
        return pv_null;
    }
    char *linked = (si->flags & FILEOBJ_OWNED) ? ZBlinkTmpFile(src->f.name, "zorbek") : nullptr;
    if (si->flags & FILEOBJ_OWNED) {
        // Getting the source's own name back means there is no second link. Both values would then
        // delete the same name, and releasing one would take the file from the other, so the copy
        // is refused.
        if (!linked || std::strcmp(linked, src->f.name) == 0) {
            ZBfree(linked);
            ZBfreeFile(&copy, -1, ctx);
            return pv_null;
        }
        info->flags |= FILEOBJ_OWNED;
    }
    copy.f.name = ZBdupString(linked ? linked : src->f.name, ctx);
    ZBfree(linked);
    // Both files are opened here, so a source whose file cannot be opened yields pv_null even if
    // it has a valid name.
    if (!copy.f.name || !ZBensureFileIsMapped(src, -1) || !ZBensureFileIsMapped(&copy, -1)) {
        ZBfreeFile(&copy, -1, ctx);
        return pv_null;
    }
    return copy;
}

// Database text does not make a file value: the result is a copy of the
// default value (a copy of its own, so that both can be released).
int ZBfileDatabaseInput(PropValueP out, const char *, PropValueP defval, ContextP ctx) {
    if (!out) return 0;
    *out = defval && named(defval) ? ZBfileDuplication(defval, nullptr, ctx, nullptr) : pv_null;
    return 1;
}

int ZBsetFileDataFromBlob(PropValueP out, PropDefinitionP ps, int64_t size, const void *data,
                          ContextP ctx, ErrorFuncP ef) {
    if (!out || size < 0 || (size && !data)) return 0;
    *out = pv_null;
    char *tmp = new_tmp_file(nullptr);
    if (!tmp) return 0;
    FILE *fp = std::fopen(tmp, "wbe");
    bool ok = fp && (size == 0 || std::fwrite(data, 1, static_cast<size_t>(size), fp) ==
                                      static_cast<size_t>(size));
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up first here;
    // ignoring its result could leave a shortened file that looks complete.
    if (fp && std::fclose(fp) != 0) ok = false;
    if (!ok) {
        unlink(tmp);
        ZBfree(tmp);
        return 0;
    }
    // Without a property definition the value is a plain disk file that is read through its
    // stream.
    uint32_t flags = FILEOBJ_OWNED | (ps && ps->pvtype == P_MAPFILE ? FILEOBJ_MAPPED : 0);
    int r = make_value(out, tmp, flags, ctx);
    if (!r) {
        unlink(tmp);
        ZBfree(tmp);
        return ZBerror(ef, kOutOfMemory);
    }
    ZBfree(tmp);
    ZBensureFileIsMapped(out, -1);
    return 1;
}

// The content travels with the value when it may be read (as one opaque,
// written in pieces); otherwise the length is 0.  A decoded owned file's
// content goes into a new temporary file of this process; any other file
// keeps its name only and its content in the stream is dropped.
int xdr_file(XDR *x, PropValueP v, void *) {
    if (!x || !v) return 0;
    ContextP ctx = zbxdrv::context(x);
    if (x->x_op == XDR_FREE) return ZBfreeFile(v, -1, ctx);
    if (x->x_op == XDR_ENCODE) {
        if (!ZBensureFileIsMapped(v, -1)) return 0;
        FileObjInfo *info = v->f.info;
        bool content = content_allowed(v);
        int32_t owned = (info->flags & FILEOBJ_OWNED) ? 1 : 0;
        uint32_t flags = info->flags & kPeerFlags;
        // When the content may not be read the length goes out as 0 and no bytes follow, so the
        // receiver still reads a well-formed value.
        uint32_t len = content ? static_cast<uint32_t>(info->len) : 0;
        if (!zbxdrv::i32(x, &owned) || !zbxdrv::u32(x, &flags) ||
            !xdr_context_zstring(x, &info->mimetype, ctx) ||
            !xdr_context_zstring(x, &v->f.name, ctx) || !zbxdrv::u32(x, &len))
            return 0;
        if (info->map) return len == 0 || zbxdr::opaque(x, static_cast<char *>(info->map), len);
        char piece[kPiece];
        for (uint32_t off = 0; off < len; off += kPiece) {
            uint32_t n = len - off < kPiece ? len - off : kPiece;
            if (!read_at(info->fp, piece, n, off) || !zbxdr::opaque(x, piece, n)) return 0;
        }
        return 1;
    }
    *v = pv_null;
    int32_t owned = 0;
    uint32_t flags = 0, len = 0;
    char *mimetype = nullptr, *name = nullptr;
    // The length comes from the stream, so it is held against the general limit and passed to
    // count_ok before the loop below trusts it.
    bool ok = zbxdrv::i32(x, &owned) && zbxdrv::u32(x, &flags) &&
              xdr_context_zstring(x, &mimetype, ctx) && xdr_context_zstring(x, &name, ctx) &&
              zbxdrv::u32(x, &len) && len <= ZB_XDR_MAXCOUNT && zbxdrv::count_ok(x, len, 1);
    // Bits outside the agreed set are dropped on arrival as well, so a sender cannot mark a file
    // as owned through the flags word.
    flags &= kPeerFlags;
    FILE *fp = nullptr;
    char *tmp = nullptr;
    if (ok && owned) {
        tmp = new_tmp_file(nullptr);
        ok = tmp && (fp = std::fopen(tmp, "wbe")) != nullptr;
    }
    char piece[kPiece];
    for (uint32_t off = 0; ok && off < len; off += kPiece) {
        uint32_t n = len - off < kPiece ? len - off : kPiece;
        // Without a temporary file the bytes are still read and then dropped, because the next
        // item in the stream begins after them.
        ok = zbxdr::opaque(x, piece, n) && (!fp || std::fwrite(piece, 1, n, fp) == n);
    }
    if (fp && std::fclose(fp) != 0) ok = false;
    if (ok) {
        // An owned file takes the name of the local temporary file, not the sender's name, which
        // belongs to the other process.
        const char *keep = tmp ? tmp : name;
        ok = keep && make_value(v, keep, flags | (tmp ? FILEOBJ_OWNED : 0), ctx);
    }
    if (ok) {
        // The MIME type now belongs to the value. Clearing the local pointer keeps the release at
        // the end from freeing it a second time.
        v->f.info->mimetype = mimetype;
        mimetype = nullptr;
        // Only the new temporary file is opened at once; a file known by name alone is left
        // unopened and may be missing on this host.
        if (tmp) ok = ZBensureFileIsMapped(v, -1) != 0;
    } else if (tmp) {
        // No value took over the temporary file, so it has to be removed here.
        unlink(tmp);
    }
    if (!ok && v->f.info) ZBfreeFile(v, -1, ctx);
    ZBfree(tmp);
    ZBcontextFree(mimetype, ctx);
    ZBcontextFree(name, ctx);
    return ok ? 1 : 0;
}

}  // extern "C"

namespace {

// The encoded forms of a content: padded base64 (in lines of 76 characters
// when lines is set) and the compressed-blob text (deflated, base64).
std::string base64_of(const std::string &data, bool lines) {
    std::string b64;
    {
        zbvout::Stream e(&b64);
        zbvout::put_base64_text(e, reinterpret_cast<const unsigned char *>(data.data()),
                                data.size(), true);
    }
    if (!lines) return b64;
    std::string out;
    // The line break goes before every line but the first, so none stands at the end: 100
    // characters become 76, a break and 24.
    for (size_t at = 0; at < b64.size(); at += 76) {
        if (at) out += '\n';
        out.append(b64, at, 76);
    }
    return out;
}

// Flushing is part of the result, since output still held by the stream would be missing from out,
// and a failure at that point has to reach the caller.
bool compressed_of(const std::string &data, std::string *out) {
    zbvout::Stream z(out);
    return zbvout::put_compressed_text(z, reinterpret_cast<const unsigned char *>(data.data()),
                                       data.size(), true, 16777215) &&
           z.flush();
}

// The MIME type of a data URL.
const char *mime_of(const PropValue *v) {
    const char *m = v->f.info ? v->f.info->mimetype : nullptr;
    return zb_blank_text(m) ? "application/octet-stream" : m;
}

}  // namespace

extern "C" {

// Text output: the name, the SQL forms of the content, or one field (the
// numbers of the file Parse operation).  Content forms read the content
// only where it may be read.
int ZBfileStringOutput(char *buf, size_t size, PropValueP v, uint32_t flags, intptr_t,
                       const char *, int, PropDefinitionP, int64_t idx, size_t *outlen) try {
    if (outlen) *outlen = 0;
    if (!buf || !v) return 0;
    Out o(buf, size);
    if (idx == kSizeField) idx = 2;
    // Mode 2 leaves a file open if it was open before the call, so producing output does not
    // disturb a value in use.
    auto content = [&](std::string *out) {
        int64_t n = 0;
        char *c = ZBgetFileContent(v, &n, 2);
        if (!c) return false;
        out->assign(c, static_cast<size_t>(n));
        ZBfree(c);
        return true;
    };
    std::string data;
    // The tests run from the strongest flag down: the array form, then the SQL forms, then the
    // compressed content, and only then the field number. If both SQL bits are set, the x'...'
    // form wins over 0x.
    if (flags & kOutSqlArray) {
        if (zb_blank_text(v->f.name)) {
            o.put("NULL");
        } else {
            o.put("\"");
            o.put(v->f.name);
            o.put("\"::File");
        }
        return o.done(outlen, 1);
    }
    if (flags & (kOutSqlText | kOutSql)) {
        if (!content(&data)) return o.done(outlen, 0);
        const bool text = flags & kOutSqlText;
        o.put(text ? "x'" : "0x");
        o.hex(data.data(), data.size(), text ? 4 : 3);
        if (text) o.put("'");
        return o.done(outlen, 1);
    }
    if (flags & kOutFileContent) {
        // A text that does not fit fails rather than stand cut.
        std::string z;
        if (!content(&data) || !compressed_of(data, &z) || z.size() > o.room())
            return o.done(outlen, 0);
        o.put(z.data(), z.size());
        return o.done(outlen, 1);
    }
    // Zero and negative indexes mean the value as a whole, which is shown by its name.
    if (idx <= 0) {
        put_name(o, v->f.name, flags);
        return o.done(outlen, 1);
    }
    struct stat st;
    auto status = [&]() {
        return ZBensureFileIsOpened(v) && fstat(fileno(v->f.info->fp), &st) == 0;
    };
    switch (idx) {
        case 1:
            if (!content(&data)) return o.done(outlen, 0);
            if (flags & kOutQuote) {
                o.put("\"");
                // One byte is held back for the closing quote when the data would fill the buffer:
                // with room for 6, a content of 10 bytes is cut to 5 and the quote takes the
                // sixth.
                o.put(data.data(), data.size() < o.room() ? data.size() : o.room() - 1);
                o.put("\"");
            } else {
                o.put(data.data(), data.size());
            }
            return o.done(outlen, 1);
        case 2:
            // The result is not tested, because opening has already set the length: a named file
            // that cannot be opened shows 0. Like the status fields, the size is given without
            // asking content_allowed, which guards the content alone.
            ZBensureFileIsMapped(v, -1);
            o.num(v->f.info ? static_cast<unsigned long long>(v->f.info->len) : 0);
            return o.done(outlen, 1);
        case 4:
            put_name(o, v->f.info ? v->f.info->mimetype : nullptr, flags);
            return o.done(outlen, 1);
        case 3: case 5: case 6: case 7: case 8: case 9: {
            if (!status()) return o.done(outlen, 0);
            // These numbers come from fstat on the open stream, so they describe the file the
            // value holds even if its name has since been given to another one.
            if (idx == 3) o.num(st.st_mode);
            else if (idx == 5) o.num(st.st_uid);
            else if (idx == 6) o.num(st.st_gid);
            else {
                time_t t = idx == 7 ? st.st_atime : idx == 8 ? st.st_mtime : st.st_ctime;
                if (flags & kOutSymbolic) {
                    char when[32];
                    struct tm tmv;
                    localtime_r(&t, &tmv);
                    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tmv);
                    o.put(when);
                } else {
                    o.num(static_cast<unsigned long long>(t));
                }
            }
            return o.done(outlen, 1);
        }
        case 12:
            if (!content(&data)) return o.done(outlen, 0);
            if (flags & kOutQuote) o.put("\"");
            o.hex(data.data(), data.size(), (flags & kOutQuote) ? 4 : 3);
            if (flags & kOutQuote) o.put("\"");
            return o.done(outlen, 1);
        case 10:
        case 11: {
            if (!content(&data)) return o.done(outlen, 0);
            std::string text = idx == 10 ? base64_of(data, false)
                                         : std::string("data:") + mime_of(v) + ";base64," +
                                               base64_of(data, true);
            const bool quote = flags & kOutQuote;
            // An encoded text that was cut could not be decoded correctly, so the whole text and
            // its quotes must fit or the call fails with nothing written.
            if (text.size() + (quote ? 2 : 0) > o.room()) return o.done(outlen, 0);
            if (quote) o.put("\"");
            o.put(text.data(), text.size());
            if (quote) o.put("\"");
            return o.done(outlen, 1);
        }
        default: return o.done(outlen, 0);
    }
} catch (...) {
    return zbvout::string_output_failed("ZBfileStringOutput", buf, size, outlen);
}

// Writes one of several forms, chosen in this order: the type attributes, the XML element content,
// NULL for a blank name, the caller's format, the name, or the compressed content. The count in
// lines is set only by the attribute form and by base64 content.
int ZBfileFileOutput(FILE *fp, PropValueP v, uint32_t flags, intptr_t, const char *, int,
                     PropDefinitionP, int indent, int64_t, const char *format, int *lines) try {
    const bool content = flags & kOutFileContent;
    std::string data;
    auto read = [&] {
        int64_t n = 0;
        char *c = v ? ZBgetFileContent(v, &n, 2) : nullptr;
        if (!c) return false;
        data.assign(c, static_cast<size_t>(n));
        ZBfree(c);
        return true;
    };
    zbvout::Stream s(fp);
    if (flags & PVOUT_XSITYPE) {
        if (lines) *lines = 0;
        const char *type = content ? pvtab[P_DISKFILE].xmltype : "xsd:string";
        s.put("xsi:type=\"");
        s.put(type ? type : "");
        s.put('"');
        const char *mime = v && v->f.info ? v->f.info->mimetype : nullptr;
        if (!zb_blank_text(mime)) {
            s.put(" format=\"");
            zbvout::put_xml_content(s, mime, std::strlen(mime));
            s.put('"');
        }
        return s.done();
    }
    const char *name = v ? v->f.name : nullptr;
    if (flags & PVOUT_DECIMAL) {
        if (zb_blank_text(name)) return s.done();
        if (!content) {
            zbvout::put_xml_content(s, name, std::strlen(name));
            return s.done();
        }
        // In the XML form, content that may not be read leaves the element empty and still
        // succeeds; the compressed form at the end reports failure instead.
        if (!read()) return s.done();
        const std::string b64 = base64_of(data, true);
        int breaks = 0;
        for (char c : b64) breaks += c == '\n';
        s.put('\n');
        s.put(b64.data(), b64.size());
        s.put('\n');
        s.tabs(indent);
        // Two is added for the breaks before and after the text: 100 base64 characters hold one
        // break inside, so 3 is reported.
        if (lines) *lines = breaks + 2;
        return s.done();
    }
    if (zb_blank_text(name)) {
        s.put("NULL");
        return s.done();
    }
    if (format) {
        // The format comes from the caller, so it is checked to take just one string before it
        // reaches printf; another conversion would read an argument that was never passed.
        if (!zbvout::format_fits(format, "s")) return s.fail();
        s.printf(format, name);
        return s.done();
    }
    if (!content) {
        s.put(name);
        return s.done();
    }
    std::string z;
    if (!read() || !compressed_of(data, &z)) return s.fail();
    s.put(z.data(), z.size());
    return s.done();
} catch (...) {
    zkit::report_exception("ZBfileFileOutput", nullptr);
    return -1;
}

int ZBsetXYVec(XYVec *xy, double x, double y, int index) {
    // The sign is tested before the cast, as a negative index would turn into a large unsigned
    // number.
    if (!xy || !xy->elements || index < 0 || static_cast<uint32_t>(index) >= xy->size) return 0;
    xy->elements[index] = CoXY{x, y};
    return 1;
}

// Neighbours with one x give the first one's y rather than a division by
// zero.
static double line(const CoXY &a, const CoXY &b, double x) {
    if (a.x == b.x) return a.y;
    return a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
}

// Gives y at x by straight lines between neighbouring points, and extends the first or last line
// for x outside the range: (0,0) and (10,20) give 30 at x = 15. The points may run up or down in
// x. An empty vector returns x unchanged, and a single point gives its y for any x.
double ZBinterpolateXYVec(const XYVec *xy, double x) {
    if (!xy || !xy->elements || xy->size == 0) return x;
    const CoXY *p = xy->elements;
    const uint32_t n = xy->size;
    if (n == 1) return p[0].y;
    // The direction is judged by the two end points alone, so the points are expected to be sorted
    // by x one way or the other.
    const bool ascending = p[n - 1].x > p[0].x;
    if (ascending ? x < p[0].x : x > p[0].x) return line(p[0], p[1], x);
    if (ascending ? x > p[n - 1].x : x < p[n - 1].x) return line(p[n - 2], p[n - 1], x);
    for (uint32_t i = 0; i < n; i++)
        if (p[i].x == x || std::fabs(p[i].x - x) <= 0.00001 * std::fabs(x)) return p[i].y;
    for (uint32_t d = 0; d + 1 < n; d++) {
        double lo = std::fmin(p[d].x, p[d + 1].x), hi = std::fmax(p[d].x, p[d + 1].x);
        if (lo < x && x < hi) return line(p[d], p[d + 1], x);
    }
    // A NaN x fails every comparison above and ends here; at least two points are present by now,
    // so the index n - 2 is valid.
    return line(p[n - 2], p[n - 1], x);
}

}  // extern "C"

// Rows with the code P_MAPFILE get the mapping variants for default and text input, and any other
// code gets the plain ones. The remaining functions are shared, since they take the difference
// from FILEOBJ_MAPPED in the value itself.
void zbfile::bind(zkit_valuetypedesc *row) {
    row->comparison = ZBfileComparison;
    row->duplication = ZBfileDuplication;
    row->defaultvalue = row->code == P_MAPFILE ? ZBmapFileDefault : ZBfileDefault;
    row->freevalue = ZBfreeFile;
    row->stringinput = row->code == P_MAPFILE ? ZBmapFileStringInput : ZBfileStringInput;
    row->databaseinput = ZBfileDatabaseInput;
    row->stringoutput = ZBfileStringOutput;
    row->fileoutput = ZBfileFileOutput;
}
