// Property definitions on XDR streams: every configurable field in a fixed
// order, filters by name and the files a definition names by content.
//
// What comes from a peer is data: a received definition never replaces a
// local one of the same name, a password is neither sent nor kept, and a
// received file always lands in a new temporary file of this process
// (never at a path the peer names, never with set-id bits).
#include <fcntl.h>
#include <rpc/types.h>
#include <rpc/xdr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/zkit_xdr_opaque_int.h"
#include "types/zkit_xdr_int.h"
#include "zkit_filefmt.h"
#include "zkit_valuexdr.h"
#include "zorbek.h"

namespace {

constexpr uint32_t kTraceBinio = 0x8, kTraceRpc = 0x10;
constexpr int kFilterEntries = 512;
constexpr u_int kMaxDefName = 79;
constexpr u_int kMaxFilterName = 199;
constexpr u_int kMaxFileName = 4095;
constexpr int32_t kMaxFiles = 4096;
constexpr size_t kPiece = 1024;

// A decoded word outside lo..hi fails the decode: the field's type cannot
// hold what a broken or hostile stream sends.
template <class E>
bool enum_field(XDR *x, E *e, E lo, E hi) {
    enum_t v = x->x_op == XDR_DECODE ? static_cast<enum_t>(lo) : static_cast<enum_t>(*e);
    if (!xdr_enum(x, &v)) return false;
    if (x->x_op != XDR_DECODE) return true;
    if (v < static_cast<enum_t>(lo) || v > static_cast<enum_t>(hi)) return false;
    *e = static_cast<E>(v);
    return true;
}

bool enum_field(XDR *x, PropOutput *e) { return enum_field(x, e, P_OUT_NO, P_OUT_YES); }
// A class is one of the built-in codes or one a registered class row has.
bool enum_field(XDR *x, PropObjectClass *e) {
    enum_t v = static_cast<enum_t>(*e);
    if (!xdr_enum(x, &v)) return false;
    if (x->x_op != XDR_DECODE) return true;
    if ((v < P_ENS || v > P_AUTO) && ZBfindObjectClassRow(v) < 0) return false;
    *e = static_cast<PropObjectClass>(v);
    return true;
}
bool enum_field(XDR *x, PropFunctionType *e) { return enum_field(x, e, PF_NONE, PF_SOAP); }
bool enum_field(XDR *x, PropAccessLimit *e) { return enum_field(x, e, PA_NONE, PA_OPEN); }
bool enum_field(XDR *x, PropLogMode *e) {
    return enum_field(x, e, PROPLOG_SUPPRESSED, PROPLOG_DONTCARE2);
}

bool zstr(XDR *x, char **s) { return xdr_zstring(x, s) != 0; }

// A script procedure list: always sent empty (a count of 0); a received
// list must be empty too.
bool script_list(XDR *x, char **s) {
    int32_t n = 0;
    if (!zbxdrv::i32(x, &n)) return false;
    if (x->x_op == XDR_DECODE) {
        if (n != 0) return false;
        ZBfree(*s);
        *s = nullptr;
    }
    return true;
}

// The first word of a filter's recognition list (its name when it has
// none), at most 199 characters.
std::string filter_name(const PropFilter *f) {
    const char *r = f->recog && *f->recog ? f->recog : f->author.itemname;
    std::string n;
    for (const char *p = r; p && *p && !std::strchr(" \t\r\n,:;", *p) && n.size() < kMaxFilterName; p++) n += *p;
    return n;
}

// Reads and drops n bytes of opaque data (padded to four).
bool drop(XDR *x, uint64_t n) {
    n = (n + 3) & ~uint64_t{3};
    char piece[kPiece];
    while (n > 0) {
        const u_int k = static_cast<u_int>(n < kPiece ? n : kPiece);
        if (!zbxdr::opaque(x, piece, k)) return false;
        n -= k;
    }
    return true;
}

// The received bytes of a file into a new temporary file; its name, or
// NULL when it cannot be stored (the bytes are then read past).
char *receive_into_tmp(XDR *x, int64_t size, u_short mode, bool *ok) {
    *ok = true;
    char *name = ZBtmpFileName("zorbek", nullptr, nullptr);
    FILE *fp = name ? std::fopen(name, "r+be") : nullptr;
    if (!fp) {
        if (name) unlink(name);
        ZBfree(name);
        *ok = drop(x, static_cast<uint64_t>(size));
        return nullptr;
    }
    // Owner permissions the peer allows, never more than read and write
    // for the owner, never set-id or sticky bits.
    fchmod(fileno(fp), static_cast<mode_t>(mode & 0600));
    char piece[kPiece];
    bool written = true;
    int64_t left = size;
    while (left > 0) {
        const u_int k = static_cast<u_int>(left < static_cast<int64_t>(kPiece) ? left : kPiece);
        if (!zbxdr::opaque(x, piece, k)) {
            *ok = false;
            break;
        }
        if (written && std::fwrite(piece, 1, k, fp) != k) written = false;
        left -= k;
    }
    if (std::fclose(fp) != 0) written = false;
    if (!*ok || !written) {
        unlink(name);
        ZBfree(name);
        return nullptr;
    }
    return name;
}

bool list_separator(char c) { return std::strchr(" \t\r\n,:;", c) != nullptr; }

}  // namespace

extern "C" {

int xdr_discard(struct __rpc_xdr *xdrs, long count) {
    XDR *x = xdrs;
    if (!x) return 0;
    if (x->x_op != XDR_DECODE || count <= 0) return 1;
    return drop(x, static_cast<uint64_t>(count)) ? 1 : 0;
}

int xdr_singlefile(struct __rpc_xdr *xdrs, char **name) {
    XDR *x = xdrs;
    if (!x || !name) return 0;
    if (x->x_op == XDR_FREE) {
        if (*name && ZBfileIsTmpFile(*name)) unlink(*name);
        ZBfree(*name);
        *name = nullptr;
        return 1;
    }
    if (x->x_op == XDR_ENCODE) {
        char empty[1] = "";
        char *n = *name ? *name : empty;
        if (std::strlen(n) > kMaxFileName || !zbxdr::string(x, &n, kMaxFileName)) return 0;
        struct stat st;
        const int fd = *name ? open(*name, O_RDONLY | O_CLOEXEC) : -1;
        // Longs travel as 32-bit words (read back signed).
        int32_t size = -1;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 0x7FFFFFFF)
            size = static_cast<int32_t>(st.st_size);
        if (!zbxdrv::i32(x, &size)) {
            if (fd >= 0) close(fd);
            return 0;
        }
        if (size < 0) {
            if (fd >= 0) close(fd);
            return 1;
        }
        u_short mode = static_cast<u_short>(st.st_mode & 07777);
        uint32_t dev = static_cast<uint32_t>(st.st_dev);
        uint32_t ino = static_cast<uint32_t>(st.st_ino);
        bool ok = xdr_u_short(x, &mode) && zbxdrv::u32(x, &dev) && zbxdrv::u32(x, &ino);
        // The bytes as one opaque, written in whole pieces of four-byte
        // multiples; a file that shrank meanwhile is padded with zeros.
        char piece[kPiece];
        int64_t left = size;
        while (ok && left > 0) {
            const size_t k = left < static_cast<int64_t>(kPiece) ? static_cast<size_t>(left) : kPiece;
            size_t got = 0;
            while (got < k) {
                const ssize_t r = read(fd, piece + got, k - got);
                if (r <= 0) break;
                got += static_cast<size_t>(r);
            }
            if (got < k) std::memset(piece + got, 0, k - got);
            ok = zbxdr::opaque(x, piece, static_cast<u_int>(k));
            left -= static_cast<int64_t>(k);
        }
        close(fd);
        return ok ? 1 : 0;
    }
    // Decoding.
    char buf[kMaxFileName + 1];
    char *n = buf;
    int32_t size = 0;
    if (!zbxdr::string(x, &n, kMaxFileName) || !zbxdrv::i32(x, &size)) return 0;
    ZBfree(*name);
    *name = nullptr;
    if (size == -1) return 1;
    if (size < 0 || !zbxdrv::count_ok(x, static_cast<uint64_t>(size), 1)) return 0;
    u_short mode = 0;
    uint32_t dev = 0, ino = 0;
    if (!xdr_u_short(x, &mode) || !zbxdrv::u32(x, &dev) || !zbxdrv::u32(x, &ino)) return 0;
    struct stat st;
    if (buf[0] && stat(buf, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size &&
        static_cast<uint32_t>(st.st_dev) == dev && static_cast<uint32_t>(st.st_ino) == ino) {
        // The same file on a shared file system: used as it is.
        *name = ZBdupString(buf, nullptr);
        return drop(x, static_cast<uint64_t>(size)) ? 1 : 0;
    }
    bool ok = true;
    *name = receive_into_tmp(x, size, mode, &ok);
    return ok ? 1 : 0;
}

int xdr_filelist(struct __rpc_xdr *xdrs, char **list) {
    XDR *x = xdrs;
    if (!x || !list) return 0;
    if (x->x_op == XDR_FREE) {
        ZBclearFileList(list, 1);
        return 1;
    }
    if (x->x_op == XDR_ENCODE) {
        int32_t n = *list ? ZBcountReadableFileListEntries(*list) : 0;
        if (n < 0) n = 0;
        if (!zbxdrv::i32(x, &n)) return 0;
        int32_t sent = 0;
        for (const char *p = *list; p && *p && sent < n;) {
            while (*p && list_separator(*p)) p++;
            const char *s = p;
            while (*p && !list_separator(*p)) p++;
            if (p == s) break;
            std::string entry(s, static_cast<size_t>(p - s));
            if (access(entry.c_str(), R_OK) != 0) continue;
            char *e = &entry[0];
            if (!xdr_singlefile(x, &e)) return 0;
            sent++;
        }
        // A file that went away since it was counted is sent as absent.
        for (char empty[1] = ""; sent < n; sent++) {
            char *e = empty;
            int32_t gone = -1;
            if (!zbxdr::string(x, &e, kMaxFileName) || !zbxdrv::i32(x, &gone)) return 0;
        }
        return 1;
    }
    int32_t n = 0;
    if (!zbxdrv::i32(x, &n) || n < 0 || n > kMaxFiles) return 0;
    std::string joined;
    // The files received so far go when they cannot be handed on.
    auto drop_received = [&joined] {
        char *partial = joined.empty() ? nullptr : joined.data();
        ZBclearFileList(&partial, 0);
        return 0;
    };
    for (int32_t i = 0; i < n; i++) {
        char *name = nullptr;
        if (!xdr_singlefile(x, &name)) return drop_received();
        if (name && *name) {
            if (!joined.empty()) joined += ' ';
            joined += name;
        }
        ZBfree(name);
    }
    char *got = nullptr;
    if (!joined.empty() && !(got = ZBdupString(joined.c_str(), nullptr))) return drop_received();  // short of memory
    ZBfree(*list);
    *list = got;
    return 1;
}

int xdr_pfilter(struct __rpc_xdr *xdrs, PropFilter **filters) {
    XDR *x = xdrs;
    if (!x || !filters) return 0;
    if (x->x_op == XDR_FREE) return 1;
    if (x->x_op == XDR_ENCODE) {
        for (int i = 0; i < kFilterEntries; i++) {
            std::string name;
            if (i < ZB_MAXPROPFILTERS && filters[i]) name = filter_name(filters[i]);
            char *p = name.empty() ? nullptr : &name[0];
            if (!xdr_zstring(x, &p)) return 0;
        }
        return 1;
    }
    int found = 0;
    for (int i = 0; i < ZB_MAXPROPFILTERS; i++) filters[i] = nullptr;
    for (int i = 0; i < kFilterEntries; i++) {
        char *p = nullptr;
        if (!xdr_zstring(x, &p)) return 0;
        // More than the definition holds, and over-long names, are dropped.
        if (p && *p && std::strlen(p) <= kMaxFilterName && found < ZB_MAXPROPFILTERS)
            if (PropFilter *f = ZBdecodeFilter(p, 1)) filters[found++] = f;
        ZBfree(p);
    }
    return 1;
}

int xdr_ps(struct __rpc_xdr *xdrs, PropDefinitionP *handle, int nofiles) {
    XDR *x = xdrs;
    if (!x || !handle) return 0;
    if (x->x_op == XDR_FREE) return 1;
    PropDefinitionP d = nullptr;
    bool created = false;
    auto failed = [&]() {
        ZBtrace(kTraceBinio | kTraceRpc, 0, "xdr property definition import FAILED");
        if (created) {
            // A partly received definition does not stay behind.
            ZBdeletePropDefinition(d, nullptr);
            *handle = nullptr;
        }
        return 0;
    };
    if (x->x_op == XDR_ENCODE) {
        d = *handle;
        if (!d || !xdr_bio(x, &d->author)) return 0;
    } else {
        char buf[kMaxDefName + 1];
        char *n = buf;
        if (!zbxdr::string(x, &n, kMaxDefName) || !buf[0]) return 0;
        // A peer never replaces a local definition of the same name.
        d = ZBcreatePropDefinition(ZBPROP(buf), 0, 1, nullptr);
        if (!d) return 0;
        created = true;
        *handle = d;
        ZBresetPropertyDefinition(d);
        __atomic_or_fetch(&d->pstatus, PS_OWNED, __ATOMIC_RELEASE);
        if (!xdr_bio(x, &d->author)) return failed();
    }
    // Files go with a definition unless asked otherwise; the lists are sent
    // as they stand.
    char *nolist = nullptr;
    char **files[4] = {&d->computefuncobjectfile, &d->computefuncsourcefile, &d->pauxdata, &d->ptestdata};
    bool ok = zstr(x, &d->purn) && zstr(x, &d->psoftware) && zstr(x, &d->psoftwareversion);
    if (ok) {
        u_long t = static_cast<u_long>(d->psoftwarereleasedate);
        ok = xdr_u_long(x, &t);
        if (x->x_op == XDR_DECODE) d->psoftwarereleasedate = static_cast<time_t>(t);
    }
    ok = ok && zstr(x, &d->pmenuname) && zstr(x, &d->pmenugroup) && zstr(x, &d->poriginalname) &&
         enum_field(x, &d->outputmode) && zbxdrv::i32(x, &d->outputlevel);
    for (char **s : {&d->punit, &d->pdescription, &d->pmagic, &d->pdefault, &d->pmin, &d->pmax, &d->pnull[0],
                     &d->pnull[1], &d->pnull[2], &d->pnullrange[0], &d->pnullrange[1]})
        ok = ok && zstr(x, s);
    if (ok) {
        int type = d->pvtype;
        ok = xdr_pvtype(x, &type) != 0;
        if (x->x_op == XDR_DECODE) d->pvtype = static_cast<PropValueType>(type);
    }
    ok = ok && xdr_uint32_t(x, &d->pinvalmode);
    for (char **s : {&d->pdepend, &d->prequired, &d->phelpful, &d->pwindfall, &d->penum, &d->paltmodule})
        ok = ok && zstr(x, s);
    ok = ok && enum_field(x, &d->pobjclass) && zbxdrv::i32(x, &d->pslotwidth);
    // A value takes at most 31 slots (0 stands for 1): a received width
    // past that would have the value's slots run past their list's.
    if (ok && x->x_op == XDR_DECODE && (d->pslotwidth < 0 || d->pslotwidth > 31)) ok = false;
    ok = ok && xdr_pfilter(x, d->pfilter) &&
         zbxdrv::i32(x, &d->pcost) && zstr(x, &d->profile) && zbxdrv::i32(x, &d->precision) &&
         enum_field(x, &d->pftype) && zstr(x, &d->host) && zbxdrv::i32(x, &d->port) &&
         enum_field(x, &d->paccess);
    if (ok) {
        // The password is a secret: never sent, a received one never kept.
        char *none = nullptr;
        ok = zstr(x, &none);
        ZBfree(none);
    }
    if (ok) {
        if (d->pftype == PF_TCLSCRIPT)
            ok = script_list(x, &d->computefuncname) && script_list(x, &d->mergefuncname);
        else
            ok = zstr(x, &d->computefuncname) && zstr(x, &d->mergefuncname);
    }
    ok = ok && script_list(x, &d->verifyfuncname) && script_list(x, &d->configfuncname) &&
         script_list(x, &d->deletefuncname);
    for (char **f : files) ok = ok && xdr_filelist(x, (nofiles && x->x_op == XDR_ENCODE) ? &nolist : f);
    ok = ok && enum_field(x, &d->plogmode);
    for (char **s : {&d->plogfile, &d->parameters, &d->subfields, &d->pindirect}) ok = ok && zstr(x, s);
    ok = ok && zbxdrv::i32(x, &d->pfieldlength);
    for (char **s : {&d->pformat, &d->pcharset, &d->pseparator, &d->pnativename}) ok = ok && zstr(x, s);
    ok = ok && xdr_double(x, &d->pscale) && xdr_uint32_t(x, &d->pdbflags);
    if (!ok) return failed();
    if (x->x_op == XDR_DECODE) {
        ZBupdatePropDescription(d);
        if (!ZBparsePropDefinitionCompoundFields(d, nullptr) || !ZBparsePropertyDependencies(d, nullptr, nullptr))
            return failed();
    }
    return 1;
}

int xdr_std_ps(struct __rpc_xdr *xdrs, PropDefinitionP *handle) { return xdr_ps(xdrs, handle, 0); }

int xdr_nofiles_ps(struct __rpc_xdr *xdrs, PropDefinitionP *handle) { return xdr_ps(xdrs, handle, 1); }

}  // extern "C"
