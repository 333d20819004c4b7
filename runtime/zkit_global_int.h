// Internal interface of the settings, start-up and interpreter-substitute
// modules: shared helpers, trace areas and the start-up hooks through which
// later modules join start-up and shutdown.
#ifndef ZKIT_GLOBAL_INT_H
#define ZKIT_GLOBAL_INT_H

#include "zkit_core.h"
#include "runtime/zkit_standin_6.h"

#include <csignal>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdio_ext.h>
#include <sys/types.h>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Trace areas used here (bit k-1 of the k-th word of the area names).
#define ZB_TRACE_INIT 0x4u
#define ZB_TRACE_DELETE 0x200u

// Setting values chosen for this toolkit.
#define ZB_TOOLKIT_VERSION 1000 /* thousandths: shown as "1.000" */
#define ZB_DEFAULT_INITSCRIPTS "zorbek.tcl:alias.tcl"
#define ZB_DEFAULT_LOCALDOMAIN ".local"
#define ZB_DEFAULT_BASEDIR "."
#define ZB_BUILD_DIRECTORY "" /* removed from resolved lists; none */
#define ZB_DEFAULT_COMPOUNDDBHOST "pubchem.ncbi.nlm.nih.gov"
#define ZB_DEFAULT_EUTILSHOST "eutils.ncbi.nlm.nih.gov"
#define ZB_DEFAULT_RESOLVERHOST ""
#define ZB_DEFAULT_RESOLVER2HOST ""
#define ZB_DEFAULT_CURRENCYHOST ""
#define ZB_DEFAULT_CURRENCY "EUR"

// The white-space set of the string functions (with the byte 0xA0).
inline bool zb_is_white(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f' || c == 0xA0;
}

// A write stream over the connected socket fd whose writes cannot raise
// SIGPIPE: a peer that hung up makes the write fail (EPIPE) instead of
// ending the process.  Closing the stream closes fd.  NULL with errno
// (fd left open) when the stream cannot be made.
FILE *zb_socket_write_stream(int fd);

// The same over the connected socket fd for mode "r+" (reading and
// writing) or "w", a stream whose descriptor stays known beside it:
// zb_stream_descriptor gives it while the stream is open.
FILE *zb_socket_stream(int fd, const char *mode);

// The same whose writes, all of them together, end ms milliseconds from
// now: a write not done by then fails (ETIMEDOUT) and leaves the stream in
// error, however slowly the peer keeps taking bytes.
FILE *zb_socket_stream_within(int fd, const char *mode, int ms);

// Milliseconds of the monotonic clock, the clock of the deadlines above.
inline long long zb_monotonic_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Sends the size bytes of buf on the connected socket fd within ms
// milliseconds (without SIGPIPE): 1 when all went, else 0.
int zb_send_within(int fd, const char *buf, size_t size, int ms);

// A write stream over the pipe fd (a named pipe's, or the pipe of the
// command stream `command`, a popen() stream for writing, when not NULL)
// whose writes, flushes and close cannot deliver SIGPIPE to the process: a
// reader gone makes the write fail (EPIPE).  Neither the signal's
// disposition nor any thread's mask changes.  Closing the stream closes fd,
// or for a command closes its stream and waits for it.  The descriptor
// stays known beside the stream (zb_stream_descriptor).  NULL with errno
// (fd or command left open) when the stream cannot be made.
FILE *zb_pipe_write_stream(int fd, FILE *command);

// The descriptor of a stream: its own, or the socket or pipe of a stream
// made by zb_socket_stream or zb_pipe_write_stream; -1 for a stream without
// either.
int zb_stream_descriptor(FILE *fp);

// The error of the first write that failed on a stream made by
// zb_socket_stream or zb_pipe_write_stream (a stream in error whose flush
// has nothing left to write sets no errno); EIO for any other stream, or
// when none failed.  The caller holds the stream (no other thread writes
// it meanwhile).
int zb_stream_write_errno(FILE *fp);

// Keeps err as the error of the first failed write of fp, a stream with a
// descriptor of its own (a plain file's, a standard or a caller's stream),
// for zb_stream_write_errno, until zb_forget_write_errno(fp) at its close.
// A later error of the same stream is not kept.
void zb_keep_write_errno(FILE *fp, int err);
void zb_forget_write_errno(FILE *fp);

// While it lives (when active), SIGPIPE is held blocked in the calling
// thread: a write into a pipe or socket whose reader has gone fails with
// EPIPE instead of ending the process.  At its end, when a write may have
// failed (the watched stream is in error, errno is EPIPE, or no stream is
// watched), a SIGPIPE that became pending meanwhile is taken (one pending
// before is left as it was); the thread's mask is restored and errno kept.
// The dispositions and the other threads are untouched.  Meant around the
// calls that may write a stream the toolkit did not make (a flush, a
// record, a line), never per byte: two mask changes where nothing fails.
// Holds nest: an inner one finds SIGPIPE blocked already, leaves the mask
// to the outer one and takes a SIGPIPE its own failed write raised.  (The
// thread's mask is its depth: no thread data is kept.)  Inactive, it costs
// a test of its flag.
class zb_quiet_pipe {
  public:
    explicit zb_quiet_pipe(bool active = true, FILE *watched = nullptr) : active_(active), watched_(watched) {
        if (active_) begin();
    }
    ~zb_quiet_pipe() {
        if (active_) end();
    }
    zb_quiet_pipe(const zb_quiet_pipe &) = delete;
    zb_quiet_pipe &operator=(const zb_quiet_pipe &) = delete;

  private:
    void begin();
    void end();
    bool active_;
    FILE *watched_;
    bool was_pending_ = false;
    sigset_t before_;
};

// Whether another thread may write fp while this one does: once a process
// has started a second thread, the C library marks every stream so (and
// locks its own calls); before, no other thread can.
inline bool zb_stream_shared(FILE *fp) {
#if defined(__GLIBC__)
    constexpr int kNeedsLock = 0x80;  // the library's mark in _flags2
    return (fp->_flags2 & kNeedsLock) != 0;
#else
    (void)fp;
    return true;
#endif
}

// The lock of a caller's stream over one item: the looks at its buffer
// (zb_write_may_flush, zb_items_may_signal) and the item's writes are made
// under one lock, so that a thread of the caller filling the same stream
// meanwhile cannot make the answer stale.  The stream's lock is recursive:
// the C library's own calls inside take it again.  A process of one
// thread takes none.
class zb_item_lock {
  public:
    explicit zb_item_lock(FILE *fp) : fp_(fp && zb_stream_shared(fp) ? fp : nullptr) {
        if (fp_) flockfile(fp_);
    }
    ~zb_item_lock() {
        if (fp_) funlockfile(fp_);
    }
    zb_item_lock(const zb_item_lock &) = delete;
    zb_item_lock &operator=(const zb_item_lock &) = delete;

  private:
    FILE *fp_;
};

// fwrite of a caller holding fp's lock (zb_item_lock).
inline size_t zb_fwrite_held(const void *data, size_t n, FILE *fp) {
#if defined(__GLIBC__)
    return fwrite_unlocked(data, 1, n, fp);
#else
    return std::fwrite(data, 1, n, fp);
#endif
}

// Whether writing n bytes to fp may reach its descriptor now: the stream
// is line-buffered or unbuffered, has no buffer yet, or its buffer has no
// room for them.  Otherwise the bytes only go into the buffer.
// (a byte stream of the C library's own is read in place: its unbuffered
// and line-buffered flags and the room its writes copy into, the fields
// its own fwrite looks at; the caller holds the stream, zb_item_lock,
// until the bytes are written)
inline bool zb_write_may_flush(FILE *fp, size_t n) {
#if defined(__GLIBC__)
    constexpr int kUnbuffered = 0x2, kLineBuffered = 0x200;  // the library's flags
    if (fp->_mode <= 0)
        return (fp->_flags & (kUnbuffered | kLineBuffered)) ||
               n >= static_cast<size_t>(fp->_IO_write_end - fp->_IO_write_ptr);
#endif
    const size_t size = __fbufsize(fp);
    return __flbf(fp) || size <= 1 || __fpending(fp) + n >= size;
}

// Whether a write to fp can raise SIGPIPE: its own descriptor is a pipe
// or a socket (the toolkit's pipe and socket streams have none, and their
// writes never raise it).
bool zb_pipe_can_signal(FILE *fp);

// zb_items_may_signal (below) when no answer of fp is kept: asks the
// system and keeps the answer.
bool zb_ask_items_may_signal(FILE *fp);

namespace zbpipe {

// The kept answers of zb_items_may_signal: one word per slot, the stream's
// address shifted up by 16 bits, its descriptor (below 2^15) shifted up by
// one and the answer in bit 0; 0 for an empty slot.  A stream whose address
// or descriptor does not fit is asked every time.  A slot shared by two
// streams holds the last one asked.
constexpr unsigned kKindSlotBits = 6;
extern std::atomic<uint64_t> stream_kinds[1u << kKindSlotBits];

inline std::atomic<uint64_t> &kind_slot(uintptr_t address) {
    return stream_kinds[(static_cast<uint64_t>(address) >> 4) * 0x9E3779B97F4A7C15ull >> (64 - kKindSlotBits)];
}

// The kept answer of fp with descriptor fd: 1 pipe or socket, 0 not, -1
// none kept.  A "not" is taken only while the stream's buffer holds bytes
// (else it is asked again): a descriptor replaced under the stream by then
// would make the next write raise SIGPIPE unheld.  A "pipe or socket" is
// taken also with an empty buffer (an unbuffered stream's is always
// empty): a descriptor that stopped being one costs a hold it does not
// need, never a signal.
inline int kept_kind(FILE *fp, int fd) {
    const auto address = reinterpret_cast<uintptr_t>(fp);
    if ((static_cast<uint64_t>(address) >> 48) != 0 || fd >= 0x8000) return -1;
    const uint64_t key = static_cast<uint64_t>(address) << 16 | static_cast<uint64_t>(fd) << 1;
    const uint64_t kept = kind_slot(address).load(std::memory_order_relaxed);
    if ((kept & ~uint64_t{1}) != key) return -1;
    if (kept & 1) return 1;
#if defined(__GLIBC__)
    if (fp->_mode > 0 || fp->_IO_write_ptr == fp->_IO_write_base) return -1;
#else
    if (__fpending(fp) == 0) return -1;
#endif
    return 0;
}

}  // namespace zbpipe

// zb_pipe_can_signal for a stream written one item at a time, whose item
// lengths are not known before they are written (NULL: the standard
// output).  The answer of each stream is kept (keyed by the stream and its
// descriptor); one of "not a pipe" is asked of the system again when the
// stream's buffer is empty (a stream not yet written, just flushed, or
// unbuffered: one system call an item there), so a buffered regular file
// makes no system call (and no call at all) for the items that go into its
// buffer, a pipe none after its first item, and a pipe put under a stream
// (in its descriptor's place, or a stream closed and another opened at its
// address) is seen at the latest when that stream's bytes next reach the
// descriptor.  Safe for concurrent threads (the look at the buffer is made
// under the stream's lock).  Meant for zb_quiet_pipe around one item:
//     const zb_quiet_pipe quiet(zb_items_may_signal(fp), fp);
// zb_items_may_signal_held is the look of a caller that holds the stream
// (zb_item_lock) over the item already.
inline bool zb_items_may_signal_held(FILE *fp) {
#if defined(__GLIBC__)
    const int fd = fp->_fileno;
#else
    const int fd = fileno(fp);
#endif
    if (fd < 0) return false;
    const int kept = zbpipe::kept_kind(fp, fd);
    return kept >= 0 ? kept != 0 : zb_ask_items_may_signal(fp);
}
inline bool zb_items_may_signal(FILE *fp) {
    if (!fp) fp = stdout;
    const zb_item_lock lock(fp);
    return zb_items_may_signal_held(fp);
}

// Whether writing n more bytes to fp, one item of a stream written item by
// item, may raise SIGPIPE: they may reach its descriptor now
// (zb_write_may_flush) and it is a pipe or socket (zb_items_may_signal).
// Bytes that only go into the buffer make no system call.  The caller
// holds the stream (zb_item_lock) over the look and the item's writes.
inline bool zb_item_may_signal(FILE *fp, size_t n) {
    return n > 0 && zb_write_may_flush(fp, n) && zb_items_may_signal_held(fp);
}

// n copies of the character c on fp, for a caller that holds the stream
// (zb_item_lock) and SIGPIPE as its item needs (ZBprintChars takes both
// itself); 0 after a failed write.
int zb_print_chars_held(FILE *fp, int n, int c);

// zb_item_fwrite where the bytes may reach the descriptor (the caller
// holds the stream).
size_t zb_item_fwrite_through(const void *data, size_t n, FILE *fp);

// fwrite of one item of n bytes to a caller's stream, SIGPIPE held where
// zb_item_may_signal says so; the bytes written.  The look and the write
// are made under the stream's lock.  Bytes that go into the buffer cost
// two looks at the stream and no call.
inline size_t zb_item_fwrite(const void *data, size_t n, FILE *fp) {
    if (n == 0) return 0;
    const zb_item_lock lock(fp);
    if (!zb_write_may_flush(fp, n)) return zb_fwrite_held(data, n, fp);
    return zb_item_fwrite_through(data, n, fp);
}

// One element made on a memory stream of the writer's own and written to
// the caller's stream whole, as one item (zb_item_fwrite): another thread
// writing the same stream puts its items before or after it, never inside.
// The element is made with no lock of the caller's stream held, so the
// value members that take a definition's or the database's lock meanwhile
// never wait under the stream's lock (the stream's lock is the last one
// taken, and only for the write).
class zb_whole_item {
  public:
    zb_whole_item() : fp_(open_memstream(&mem_, &len_)), outer_(making_) {
        if (fp_) making_ = fp_;
    }
    ~zb_whole_item() {
        making_ = outer_;
        if (fp_) std::fclose(fp_);
        std::free(mem_);
    }
    // Whether fp is the stream this thread makes an element on: an element
    // written there is already part of one written whole.
    static bool making(const FILE *fp) { return fp && fp == making_; }
    zb_whole_item(const zb_whole_item &) = delete;
    zb_whole_item &operator=(const zb_whole_item &) = delete;
    // The stream the element is made on; NULL when none could be made.
    FILE *stream() const { return fp_; }
    // Ends the element and writes it to fp; false when the element could
    // not be made or not all of it was written.  *n (when given) receives
    // the bytes written.
    bool write_to(FILE *fp, size_t *n = nullptr) {
        if (n) *n = 0;
        if (!fp_) return false;
        const bool made = !std::ferror(fp_);
        const bool closed = std::fclose(fp_) == 0;
        if (making_ == fp_) making_ = outer_;
        fp_ = nullptr;
        if (!made || !closed) return false;
        const size_t put = len_ ? zb_item_fwrite(mem_, len_, fp) : 0;
        if (n) *n = put;
        return put == len_;
    }

  private:
    char *mem_ = nullptr;
    size_t len_ = 0;
    FILE *fp_;
    FILE *outer_;
    static inline thread_local FILE *making_ = nullptr;
};

// Opens path for writing a block of bytes with open(2) flags (O_WRONLY and
// the caller's creation flags) and mode.  A named pipe is opened without
// waiting for ever for its reader: when none comes within a short while
// the open fails (ENXIO); a regular file is opened exactly as with open.
// (with O_RDONLY, for reading: a named pipe without writer opens at once)
// -1 with errno on failure; *pipe (when given) says whether the descriptor
// is a pipe or socket, for zb_write_block.
int zb_open_block_file(const char *path, int flags, mode_t mode, bool *pipe);

// Reports a written count past what an int result counts (error 339 with
// EOVERFLOW, for the stream fp, -1 without one) and gives -1, the result of
// the writer that passed it, never a wrapped count.
[[gnu::cold]] int zb_count_overflow(FILE *fp, ErrorFuncP ef);

// Writes all len bytes to fd, again after an interrupted or partial write;
// with pipe, SIGPIPE is held meanwhile so a reader gone fails the write
// (EPIPE) instead of ending the process.  The bytes written.
size_t zb_write_block(int fd, const void *data, size_t len, bool pipe);

// A heap copy through the toolkit allocator; NULL for NULL.
char *zb_strdup(const char *s);

// The default spec of search-path list `index` (restored after shutdown).
const char *zb_default_path_spec(int index);

// Removes every entry beginning with the build directory from a resolved
// tab-separated list, in place.
inline void zb_remove_build_path(char *list, const char *build) {
    size_t blen = std::strlen(build);
    if (!list || !blen) return;
    for (;;) {
        char *hit = std::strstr(list, build);
        if (!hit || (hit != list && hit[-1] != '\t')) return;
        char *end = std::strchr(hit, '\t');
        if (end) {
            std::memmove(hit, end + 1, std::strlen(end + 1) + 1);
        } else if (hit != list) {
            hit[-1] = '\0';
        } else {
            list[0] = '\0';
        }
    }
}

// 1 for stdin, stdout and stderr, which the toolkit never closes.
int zb_is_standard_stream(FILE *fp);

// The property engine's fault guards give the host its signal dispositions
// back (at shutdown).
extern "C" void zb_release_fault_guards(void);

#include "runtime/zkit_computations_int.h"

#endif
