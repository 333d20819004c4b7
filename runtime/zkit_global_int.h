// Internal interface of the settings, start-up and interpreter-substitute
// modules: shared helpers, trace areas and the start-up hooks through which
// later modules join start-up and shutdown.
#ifndef ZKIT_GLOBAL_INT_H
#define ZKIT_GLOBAL_INT_H

#include "zkit_core.h"
#include "runtime/zkit_standin_6.h"

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <stdio_ext.h>
#include <cstring>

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
class zb_quiet_pipe {
  public:
    explicit zb_quiet_pipe(bool active = true, FILE *watched = nullptr);
    ~zb_quiet_pipe();
    zb_quiet_pipe(const zb_quiet_pipe &) = delete;
    zb_quiet_pipe &operator=(const zb_quiet_pipe &) = delete;

  private:
    bool active_;
    FILE *watched_;
    bool was_pending_ = false;
    sigset_t before_;
};

// Whether writing n bytes to fp may reach its descriptor now: the stream
// is line-buffered or unbuffered, has no buffer yet, or its buffer has no
// room for them.  Otherwise the bytes only go into the buffer.
inline bool zb_write_may_flush(FILE *fp, size_t n) {
    const size_t size = __fbufsize(fp);
    return __flbf(fp) || size <= 1 || __fpending(fp) + n >= size;
}

// Whether a write to fp can raise SIGPIPE: its own descriptor is a pipe
// or a socket (the toolkit's pipe and socket streams have none, and their
// writes never raise it).
bool zb_pipe_can_signal(FILE *fp);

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
