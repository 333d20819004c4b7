// Stand-in for closing an open file record until the full close (with the
// statistics thread, file sets and network streams) is built: the format's
// close hook, the file lock, a decompressor or converter child, the record
// stream, the mapping, the gzip stream and the stream itself by class are
// ended and the record is destroyed.
#include "io/zkit_file_int.h"

#include <rpc/types.h>
#include <rpc/xdr.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>

namespace {

typedef void (*CloseHook)(zkit_fileinfo *fi, int flag);

}  // namespace

extern "C" int ZBcloseFile(zkit_fileinfo *fi, int withhook) {
    if (!fi) return 0;
    const FileExtension *row =
        fi->filetabidx >= 0 && fi->filetabidx < ZB_FILETAB_ROWS ? &filetab[fi->filetabidx] : nullptr;
    if (withhook) {
        if (row)
            if (auto hook = reinterpret_cast<CloseHook>(row->hooks[FILEHOOK_CLOSE])) hook(fi, 0);
        if (fi->fp && (fi->flags & FI_WRITE)) std::fflush(fi->fp);
    }
    if (fi->fp && (fi->flags & FI_LOCKED)) {
        lockf(fileno(fi->fp), F_ULOCK, 0);
        fi->flags &= ~FI_LOCKED;
    }
    if ((fi->flags & FI_XDR) && fi->xdr) {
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
    ZBunmapFile(fi, 1);
    if (fi->gzfile && fi->fileclass != FILECLASS_TCL_IN && fi->fileclass != FILECLASS_TCL_SOCKET &&
        fi->fileclass != FILECLASS_FCGI_IN) {
        gzclose(reinterpret_cast<gzFile>(fi->gzfile));
    }
    fi->gzfile = nullptr;
    const bool child = fi->splice_pid > 0;
    if (fi->fp) {
        switch (fi->fileclass) {
        case FILECLASS_POPEN:
            // A decompressor's stream is closed before its child is ended;
            // a command's stream goes with its shell.
            if (child)
                std::fclose(fi->fp);
            else
                pclose(fi->fp);
            break;
        case FILECLASS_UNIXSOCKET:
            if (fi->control_fd > 2) close(fi->control_fd);
            fi->control_fd = -1;
            std::fclose(fi->fp);
            break;
        case FILECLASS_NORMAL:
        case FILECLASS_INTERNET:
        case FILECLASS_FTPSTREAM:
            std::fclose(fi->fp);
            break;
        default:
            // Standard streams and the caller's streams stay open.
            if (fi->flags & FI_WRITE) std::fflush(fi->fp);
            break;
        }
        fi->fp = nullptr;
    }
    zbfile::end_child(fi);
    if ((fi->flags & FI_DELETE_ON_CLOSE) && fi->name) unlink(fi->name);
    if (fi->mfp)
        ZBdestroyMolfile(fi->mfp, nullptr);
    else
        ZBdestroyFileInfo(fi);
    return 1;
}
