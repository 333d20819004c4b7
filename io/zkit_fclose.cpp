// Closing a file record: the module's close hook, the file lock, the
// decompressor child (ended and reaped, so no zombie is left), the mapping,
// the compressed and plain streams by class, a scratch file; then the
// record itself.  Standard streams and streams the caller holds stay open.
#include "io/zkit_file_int.h"
#include "io/zkit_frecord_int.h"
#include "io/zkit_www_int.h"

#include "runtime/zkit_global_int.h"
#include "zorbek.h"

#include <rpc/xdr.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kRowLock = 0x800;

bool callers_stream(FileClass c) {
    return c == FILECLASS_STDIN || c == FILECLASS_STDOUT || c == FILECLASS_STDERR ||
           c == FILECLASS_TCL_IN || c == FILECLASS_TCL_OUT || c == FILECLASS_TCL_SOCKET ||
           c == FILECLASS_FCGI_IN || c == FILECLASS_FCGI_OUT;
}

void close_fd(int &fd) {
    if (fd > 2) close(fd);
    fd = -1;
}

void unlock_file(zkit_fileinfo *fi) {
    if (!fi->fp) return;
    const int fd = fileno(fi->fp);
    if (fd < 0) return;
    std::fflush(fi->fp);
    const off_t here = lseek(fd, 0, SEEK_CUR);
    if (lseek(fd, 0, SEEK_SET) == 0) {
        lockf(fd, F_ULOCK, 0);
        if (here >= 0) lseek(fd, here, SEEK_SET);
    }
}

}  // namespace

extern "C" int ZBcloseFile(zkit_fileinfo *fi, int withhook) {
    if (!fi) return 0;
    ZBstopFileStatisticsThread(fi);
    for (zkit_fileinfo *&sub : fi->scan_fi) {
        if (sub && sub != fi) ZBcloseFile(sub, 0);
        sub = nullptr;
    }
    if (withhook) {
        if (auto close_hook = zbrec::hook<zbrec::CloseHook>(fi, FILEHOOK_CLOSE)) close_hook(fi, 0);
        ZBflushFile(fi);
    }
    bool ok = true;
    const FileExtension *row = zbrec::row_of(fi);
    if (fi->flags & FI_LOCKED) {
        unlock_file(fi);
        fi->flags &= ~FI_LOCKED;
    } else if ((fi->flags & FI_WRITE) && row && (row->flags & kRowLock)) {
        unlock_file(fi);
    }
    // A decompressor child is told to end now and reaped once its stream
    // is closed.
    if (fi->splice_pid > 0) kill(fi->splice_pid, SIGTERM);
    // A master takes its members along; a member leaves its set.
    if (fi->fileset) ZBremoveFromFileSet(fi);
    fi->fileset = nullptr;
    if (fi->mfp && fi->mfp->d) {
        ZBunlinkMolfileFromDataset(fi->mfp->d);
    }
    if (fi->xdr) {
        XDR_DESTROY(fi->xdr);
        ZBfree(fi->xdr);
        fi->xdr = nullptr;
        fi->flags &= ~FI_XDR;
    }
    if ((fi->flags & FI_OWNMAP) && fi->mapaddr) {
        ZBcontextFree(fi->mapaddr, zbfile::record_context(fi));
        fi->mapaddr = fi->mapptr = nullptr;
        fi->maplen = 0;
        fi->flags &= ~FI_OWNMAP;
    }
    if (fi->mapaddr) ZBunmapFile(fi, 1);
    // A written stream that could not take what was written (a full disk,
    // a peer gone) fails the close: the file is not whole.
    // A pipe or socket the toolkit did not make is flushed and closed with
    // SIGPIPE held (a reader gone fails the close, not the process).
    const zb_quiet_pipe quiet((fi->flags & FI_WRITE) && zbfile::write_may_signal(fi));
    int write_errno = 0;
    const int write_fd = fi->fp ? zb_stream_descriptor(fi->fp) : -1;
    errno = 0;
    if (fi->fp && (fi->flags & FI_WRITE) && !fi->gzfile &&
        (std::fflush(fi->fp) != 0 || std::ferror(fi->fp)))
        write_errno = errno ? errno : zb_stream_write_errno(fi->fp);
    // (a failed record's error the file layer kept goes with the stream)
    if (fi->fp && (fi->flags & FI_WRITE)) zb_forget_write_errno(fi->fp);
    // A gzip stream reads a descriptor of its own (a duplicate of the
    // stream's): it is closed on every class, the caller's stream stays.
    if (fi->gzfile) gzclose(reinterpret_cast<gzFile>(fi->gzfile));
    fi->gzfile = nullptr;
    if (fi->fp && !callers_stream(fi->fileclass)) {
        switch (fi->fileclass) {
        case FILECLASS_POPEN:
            // A decompressor's stream is a plain pipe; a command's stream
            // goes with its shell (a written one takes it along itself).
            if (fi->splice_pid > 0 || (fi->flags & FI_WRITE))
                std::fclose(fi->fp);
            else
                pclose(fi->fp);
            break;
        case FILECLASS_UNIXSOCKET:
            close_fd(fi->control_fd);
            errno = 0;
            if (std::fclose(fi->fp) != 0 && (fi->flags & FI_WRITE) && !write_errno) write_errno = errno ? errno : EIO;
            break;
        case FILECLASS_FTPSTREAM: {
            // The data connection ends first: its end is the end of the
            // file for the server, whose reply tells whether a written
            // file was stored.  Only then does the session end.
            const bool failed = std::ferror(fi->fp) != 0;
            const bool closed = std::fclose(fi->fp) == 0;
            if ((fi->flags & FI_WRITE) && fi->control_fd > 2) {
                if (failed || !closed) {
                    ZBerror(nullptr, 160);
                    ok = false;
                } else if (zbnet::ftp_transfer_reply(fi->control_fd,
                                                     fi->wwwdata ? fi->wwwdata->timeout : 0, nullptr)) {
                    ok = false;
                }
            }
            if (fi->control_fd > 2) (void)send(fi->control_fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
            close_fd(fi->control_fd);
            break;
        }
        default:
            errno = 0;
            if (std::fclose(fi->fp) != 0 && (fi->flags & FI_WRITE) && !fi->gzfile && !write_errno)
                write_errno = errno ? errno : EIO;
            break;
        }
    }
    // (the FTP close reports its own)
    if (write_errno && fi->fileclass != FILECLASS_FTPSTREAM) {
        ZBerror(nullptr, 339, write_fd, std::strerror(write_errno));
        ok = false;
    }
    fi->fp = nullptr;
    zbfile::end_child(fi);
    if ((fi->flags & FI_DELETE_ON_CLOSE) && fi->name) unlink(fi->name);
    if (fi->mfp && &fi->mfp->fi == fi)
        ZBdestroyMolfile(fi->mfp, nullptr);
    else
        ZBdestroyFileInfo(fi);
    return ok ? 1 : 0;
}
