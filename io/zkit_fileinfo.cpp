// File records and molfile objects: creation with the defaults, copying of
// the hints, exchange of two records' contents and destruction.  The
// secrets of a record (URL credentials and the stream key schedule) are
// never traced, are moved rather than copied, and are zeroed before the
// record's memory is given back.
#include "io/zkit_file_int.h"

#include "runtime/zkit_global_int.h"
#include "runtime/zkit_interp.h"
#include "zkit_net.h"
#include "runtime/zkit_entry_int.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace zbfile {

// The compiler may not drop the stores.
void wipe(void *p, size_t n) {
    if (!p || !n) return;
    volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
    while (n--) *v++ = 0;
}

}  // namespace zbfile

namespace {

using zbfile::wipe;

bool blank(const char *s) {
    if (!s) return true;
    for (; *s; s++)
        if (!zb_is_white(static_cast<unsigned char>(*s))) return false;
    return true;
}

void free_ctx(char *&s, ContextP ctx) {
    ZBcontextFree(s, ctx);
    s = nullptr;
}

void free_secret(char *&s, ContextP ctx) {
    if (s) wipe(s, std::strlen(s));
    free_ctx(s, ctx);
}

bool set_defaults(zkit_fileinfo *fi, ContextP ctx) {
    fi->status.rc = 1;
    fi->status.eor = EOR_REACTION;
    fi->filetabidx = -1;
    fi->control_fd = -1;
    fi->splice_pid = -1;
    fi->shmid = -1;
    fi->startlength = -1;
    fi->haddmode = static_cast<FileHydrogenAdditionMode>(globcontrol.filehaddmode);
    fi->readhint.readscope = globcontrol.filereadscope;
    fi->readhint.rflags = globcontrol.filereadflags | (globcontrol.filereadflag200 ? 0x200u : 0u);
    fi->writehint.outputlevel = globcontrol.fileoutputlevel;
    fi->readhint.disordered = '?';
    fi->readhint.nitrostyle = NITROSTYLE_IONIC;
    fi->readhint.batchsize = 10;
    static const char *const fallback[4] = {"E_SCREEN", "E_SCREEN", "E_NO_HYDROGEN_SCREEN",
                                            "X_SCREEN"};
    char **screens[4] = {&fi->readhint.substructurescreenproperty,
                         &fi->readhint.similarityproperty,
                         &fi->readhint.superstructurescreenproperty,
                         &fi->readhint.reactionscreenproperty};
    bool ok = true;
    for (int i = 0; i < 4; i++) {
        const char *name = globcontrol.screenprops[i];
        *screens[i] = ZBdupString(blank(name) ? fallback[i] : name, ctx);
        ok = ok && *screens[i];
    }
    fi->readhint.structurecolumn = fi->readhint.reactioncolumn = -1;
    fi->readhint.low_mmaprec = fi->readhint.high_mmaprec = -1;
    fi->writehint.write_end = WRITE_BLOCK_END;
    fi->writehint.fold = 50;
    fi->writehint.valence_level = 1;
    fi->writehint.hfilter = HYDROGEN_FILTER_DEFAULT;
    fi->writehint.eolchars = ZBdupString("\n", ctx);
    fi->writehint.sepchars = ZBdupString("\t", ctx);
    fi->writehint.alabelproperty = ZBdupString("A_LABEL", ctx);
    ok = ok && fi->writehint.eolchars && fi->writehint.sepchars && fi->writehint.alabelproperty;
    fi->width = fi->height = fi->bondlength = fi->fontsize = -1.0;
    fi->paper = globcontrol.filepaper;
    fi->pagecount = 1;
    fi->maxblobsize = 262144;
    zbfile::init_maildata(&fi->maildata);
    fi->wwwdata = nullptr;
    ZBinitFileBuffer(&fi->fbuf);
    fi->ungetbuf = fi->ungetstatic;
    fi->ungetalloc = static_cast<int>(sizeof fi->ungetstatic);
    ZBinitScanData(fi, 0);
    fi->stringout = nullptr;
    ZBmutexInit(&fi->positions_mux, 1);
    pthread_mutex_init(&fi->scan_mux, nullptr);
    ZBclearThreadHandle(&fi->stat_tid);
    return ok;
}

// Frees what the record owns; the record's memory itself stays.
void free_contents(zkit_fileinfo *fi) {
    ContextP ctx = zbfile::record_context(fi);
    free_ctx(fi->name, ctx);
    free_ctx(fi->originalname, ctx);
    zbfile::free_register(fi);
    ZBfreeReadHint(&fi->readhint, ctx);
    ZBfreeWriteHint(&fi->writehint, ctx);
    free_ctx(fi->parameters, ctx);
    free_ctx(fi->version, ctx);
    free_ctx(fi->fieldnames, ctx);
    free_ctx(fi->errorprop, ctx);
    free_ctx(fi->computationlog, ctx);
    free_ctx(fi->style, ctx);
    free_secret(fi->authorization, ctx);
    ZBcontextFree(fi->ahead_buf, ctx);
    fi->ahead_buf = fi->ahead_rptr = fi->ahead_wptr = nullptr;
    fi->ahead_alloc = 0;
    zbfile::free_maildata(&fi->maildata, ctx);
    zbfile::free_wwwdata(fi);
    ZBcontextFree(fi->indexinfo.recnos, ctx);
    free_ctx(fi->indexinfo.reffile, ctx);
    free_ctx(fi->indexinfo.idxfile, ctx);
    ZBfreeFileBuffer(&fi->fbuf);
    if (fi->auxdata) {
        if (fi->auxdata_free_func)
            fi->auxdata_free_func(fi, 0);
        else
            ZBfree(fi->auxdata);
        fi->auxdata = nullptr;
    }
    ZBcontextFree(fi->stringout, fi->mfp ? fi->mfp->context : nullptr);
    fi->stringout = nullptr;
    fi->stringoutlen = fi->stringoutalloc = 0;
    free_ctx(fi->templatefile, ctx);
    if (fi->templatefp) {
        std::fclose(fi->templatefp);
        fi->templatefp = nullptr;
    }
    if (fi->ungetbuf != fi->ungetstatic) ZBfree(fi->ungetbuf);
    fi->ungetbuf = fi->ungetstatic;
    fi->nunget = 0;
    wipe(fi->rc4key, sizeof fi->rc4key);
    pthread_mutex_destroy(&fi->scan_mux);
    ZBmutexDestroy(&fi->positions_mux);
}

void free_molfile(zkit_molfile *mf) {
    ContextP ctx = mf->context;
    if (mf->d) {
        mf->d->f = nullptr;
        mf->d = nullptr;
    }
    ZBfreeRemoteRequestHandler(&mf->netif, ctx, nullptr);
    ZBfreeFailureMemory(&mf->failure_memory, ctx);
    ZBfreeEmbeddedObjectChemobjList(&mf->f, mf->handle);
    mf->handle[0] = '\0';
    zb_unregister_live_object(mf);
    ZBmajorObjMutexDestroy(mf);
    ZBcontextFree(mf, ctx);
    if (ctx) ZBresetContext(ctx);
}

}  // namespace

namespace zbfile {

ContextP record_context(const zkit_fileinfo *fi) {
    return fi && fi->mfp ? fi->mfp->context : nullptr;
}

void init_maildata(MailData *md) {
    std::memset(md, 0, sizeof *md);
    md->nextchar = 4;
}

void free_maildata(MailData *md, ContextP ctx) {
    char **texts[] = {&md->from, &md->replyto, &md->sessionkey, &md->signature,
                      &md->mimetype, &md->mimeboundary};
    for (char **t : texts) free_ctx(*t, ctx);
    ZBcontextFree(md->props, ctx);
    md->props = nullptr;
    md->nprops = 0;
    md->returnfmt = 0;
}

bool copy_maildata(MailData *dst, const MailData *src, ContextP ctx) {
    free_maildata(dst, ctx);
    char **d[] = {&dst->from, &dst->replyto, &dst->sessionkey, &dst->signature, &dst->mimeboundary,
                  &dst->mimetype};
    char *const s[] = {src->from, src->replyto, src->sessionkey, src->signature, src->mimeboundary,
                       src->mimetype};
    bool ok = true;
    for (int i = 0; i < 6; i++) {
        *d[i] = s[i] ? ZBdupString(s[i], ctx) : nullptr;
        ok = ok && (*d[i] || !s[i]);
    }
    if (src->nprops > 0 && src->props) {
        // Room for the next additions, which grow the list in steps of 10.
        const size_t room = static_cast<size_t>((src->nprops + 9) / 10 * 10);
        dst->props = static_cast<PropCode *>(ZBcontextMalloc(sizeof(PropCode) * room, ctx));
        if (!dst->props) return false;
        std::memcpy(dst->props, src->props, sizeof(PropCode) * static_cast<size_t>(src->nprops));
        dst->nprops = src->nprops;
    }
    dst->returnfmt = src->returnfmt;
    return ok;
}

void free_wwwdata(zkit_fileinfo *fi) {
    WWWData *w = fi->wwwdata;
    if (!w) return;
    if (w->passwd && (w->flags & 1u)) wipe(w->passwd, std::strlen(w->passwd));
    ZBfreeWWWData(w);
    ZBfree(w);
    fi->wwwdata = nullptr;
}

bool copy_wwwdata(zkit_fileinfo *fi, const WWWData *src) {
    free_wwwdata(fi);
    if (!src) return true;
    auto *copy = static_cast<WWWData *>(ZBmalloc(sizeof(WWWData)));
    if (!copy) return false;
    ZBinitWWWData(copy, nullptr);
    if (!ZBcopyWWWData(copy, src)) {
        ZBfree(copy);
        return false;
    }
    fi->wwwdata = copy;
    return true;
}

}  // namespace zbfile

extern "C" {

zkit_fileinfo *ZBnewFileInfo(int object, ErrorFuncP ef) {
    if (!object) {
        auto *fi = static_cast<zkit_fileinfo *>(ZBcalloc(sizeof(zkit_fileinfo)));
        if (!fi) {
            ZBerror(ef, 1);
            return nullptr;
        }
        if (!set_defaults(fi, nullptr)) {
            ZBdestroyFileInfo(fi);
            ZBerror(ef, 1);
            return nullptr;
        }
        return fi;
    }
    auto *mf = static_cast<zkit_molfile *>(ZBcontextCalloc(sizeof(zkit_molfile), nullptr));
    if (!mf) {
        ZBerror(ef, 1);
        return nullptr;
    }
    mf->context = nullptr;
    ZBinitFailureMemory(&mf->failure_memory);
    if (!ZBinitEmbeddedObjectChemobjList(reinterpret_cast<zkit_majorobj *>(mf), &mf->f, "file",
                                         ef)) {
        ZBfreeEmbeddedObjectChemobjList(&mf->f, nullptr);
        ZBcontextFree(mf, nullptr);
        ZBerror(ef, 1);
        return nullptr;
    }
    mf->globmodcount = 1;
    mf->handle[0] = '\0';
    ZBinitNetworkInterface(&mf->netif);
    mf->fi.mfp = mf;
    zb_register_live_object(mf);
    if (!set_defaults(&mf->fi, mf->context)) {
        ZBdestroyFileInfo(&mf->fi);
        ZBerror(ef, 1);
        return nullptr;
    }
    return &mf->fi;
}

void ZBdestroyFileInfo(zkit_fileinfo *fi) {
    if (!fi) return;
    zkit_molfile *mf = fi->mfp;
    free_contents(fi);
    if (mf && &mf->fi == fi)
        free_molfile(mf);
    else
        ZBfree(fi);
}

int ZBdestroyMolfile(zkit_molfile *mf, ErrorFuncP) {
    if (!mf) return 0;
    if (mf->status & MAJOROBJ_UNDELETABLE) return 1;
    if (mf->nscriptrefs) {
        // Scripts still hold it: marked, and destroyed with the last reference.
        mf->status |= MAJOROBJ_DEFERRED;
        return 1;
    }
    // No stream can be open on a record until files are opened; the record
    // goes with its object.
    ZBdestroyFileInfo(&mf->fi);
    return 1;
}

zkit_molfile *ZBgetFileObject(zkit_fileinfo *fi) { return fi ? fi->mfp : nullptr; }

zkit_fileinfo *ZBgetPubchemFileInfoP(zkit_molfile *mf) {
    if (!mf) return nullptr;
    mf->fi.readhint.rflags &= ~static_cast<uint64_t>(0x800000u);
    if (mf->fi.readhint.readscope > READ_ENS) mf->fi.readhint.readscope = READ_ENS;
    return &mf->fi;
}

zkit_molfile *ZBunlinkMolfileFromDataset(zkit_dataset *dataset) {
    if (!dataset) return nullptr;
    zkit_molfile *mf = dataset->f;
    dataset->f = nullptr;
    if (mf) mf->d = nullptr;
    return mf;
}

uint64_t ZBsetFileReadFlags(zkit_fileinfo *fi, uint32_t low, uint32_t high, int set) {
    if (!fi) return 0;
    const uint64_t mask = (static_cast<uint64_t>(high) << 32) | low;
    if (set)
        fi->readhint.rflags |= mask;
    else
        fi->readhint.rflags &= ~mask;
    return fi->readhint.rflags;
}

void ZBfreeReadHint(ReadHint *hint, ContextP ctx) {
    if (!hint) return;
    char **texts[] = {&hint->ignore_list,
                      &hint->nullstring,
                      &hint->substructurescreenproperty,
                      &hint->similarityproperty,
                      &hint->superstructurescreenproperty,
                      &hint->reactionscreenproperty,
                      &hint->filtertext};
    for (char **t : texts) free_ctx(*t, ctx);
    // Search trees are built and freed by the search layer; none exists
    // before it.
    hint->filter = nullptr;
}

void ZBfreeWriteHint(WriteHint *hint, ContextP ctx) {
    if (!hint) return;
    char **texts[] = {&hint->positive_list, &hint->negative_list, &hint->preserve_list,
                      &hint->eolchars,      &hint->sepchars,      &hint->polysymbol,
                      &hint->nullstring,    &hint->alabelproperty};
    for (char **t : texts) free_ctx(*t, ctx);
}

int ZBcopyWriteHint(WriteHint *dst, const WriteHint *src, ContextP ctx) {
    if (!dst || !src) return 0;
    if (dst == src) return 1;
    WriteHint copy = *src;
    char **texts[] = {&copy.positive_list, &copy.negative_list, &copy.preserve_list,
                      &copy.eolchars,      &copy.sepchars,      &copy.polysymbol,
                      &copy.nullstring,    &copy.alabelproperty};
    bool ok = true;
    for (char **t : texts) {
        if (!*t) continue;
        *t = ZBdupString(*t, ctx);
        ok = ok && *t;
    }
    if (!ok) {
        ZBfreeWriteHint(&copy, ctx);
        return 0;
    }
    *dst = copy;
    return 1;
}

void ZBinitScanData(zkit_fileinfo *fi, int start) {
    if (!fi) return;
    std::memset(&fi->scandata, 0, sizeof fi->scandata);
    const time_t now = start ? std::time(nullptr) : 0;
    fi->scandata.starttime = fi->scandata.stoptime = now;
    fi->scandata.startpos = fi->scandata.endpos = fi->status.rc;
}

int ZBtransferFileData(zkit_fileinfo *a, zkit_fileinfo *b) try {
    if (!a || !b) return 0;
    if (a == b) return 1;
    // Everything is exchanged but the links to the enclosing objects, the
    // check buffers (their pointers point into the records themselves) and
    // the records' own mutexes.
    struct Kept {
        zkit_molfile *mfp;
        pthread_mutex_t positions_mux, scan_mux;
        bool ownunget;
    };
    const Kept ka{a->mfp, a->positions_mux, a->scan_mux, a->ungetbuf == a->ungetstatic};
    const Kept kb{b->mfp, b->positions_mux, b->scan_mux, b->ungetbuf == b->ungetstatic};
    // (exchanged in place, byte by byte: no copy of the key schedule is
    // left anywhere, and the exchange needs no memory, so it cannot fail)
    const size_t head = offsetof(zkit_fileinfo, fbuf);
    const size_t tail = offsetof(zkit_fileinfo, stringout);
    auto *pa = reinterpret_cast<unsigned char *>(a);
    auto *pb = reinterpret_cast<unsigned char *>(b);
    std::swap_ranges(pa, pa + head, pb);
    std::swap_ranges(pa + tail, pa + sizeof(zkit_fileinfo), pb + tail);
    a->mfp = ka.mfp;
    b->mfp = kb.mfp;
    a->positions_mux = ka.positions_mux;
    b->positions_mux = kb.positions_mux;
    a->scan_mux = ka.scan_mux;
    b->scan_mux = kb.scan_mux;
    // Pushed-back bytes held inline moved with the inline store.
    if (kb.ownunget) a->ungetbuf = a->ungetstatic;
    if (ka.ownunget) b->ungetbuf = b->ungetstatic;
    return 1;
} catch (...) {
    zkit::report_exception("ZBtransferFileData", nullptr);
    return 0;
}

}  // extern "C"

namespace {

// Modification date of the library file, found once.
time_t library_date() {
    static std::once_flag once;
    static time_t date = 0;
    std::call_once(once, [] {
        Dl_info info;
        struct stat st;
        if (dladdr(reinterpret_cast<void *>(&ZBgetCTXHistoryLine), &info) && info.dli_fname &&
            stat(info.dli_fname, &st) == 0)
            date = st.st_mtime;
    });
    return date;
}

}  // namespace

extern "C" char *ZBgetCTXHistoryLine(char *buf) {
    if (!buf) return nullptr;
    const char *program = program_invocation_name;
    if (!program || !*program) program = globcontrol.pgminfo.appname;
    if (!program) program = "";
    const char *slash = std::strrchr(program, '/');
    if (slash) program = slash + 1;
    char libdate[32] = "";
    const time_t ld = library_date();
    struct tm t;
    if (ld && localtime_r(&ld, &t))
        std::snprintf(libdate, sizeof libdate, "%02d/%02d/%04d", t.tm_mon + 1, t.tm_mday,
                      t.tm_year + 1900);
    const time_t now = std::time(nullptr);
    struct tm n {};
    localtime_r(&now, &n);
    const char *user = ZBgetUsername();
    char line[512];
    std::snprintf(line, sizeof line, "%-10.10s  %4s %03d %10s   %-10s %2d/%02d/%04d %02d:%02d:%02d %s-%4s",
                  program, globcontrol.pgminfo.appversion ? globcontrol.pgminfo.appversion : "",
                  0, libdate, user ? user : "", n.tm_mon + 1, n.tm_mday, n.tm_year + 1900,
                  n.tm_hour, n.tm_min, n.tm_sec, globcontrol.machine ? globcontrol.machine : "",
                  globcontrol.hostname ? globcontrol.hostname : "");
    line[80] = '\0';
    std::memcpy(buf, line, std::strlen(line) + 1);
    return buf;
}
