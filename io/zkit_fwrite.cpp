// Writing, skipping, positioning and truncating records.  The format work
// is done by the bound module's hooks; this layer fixes the order of the
// steps, prepares what is written (a copy with hydrogens added or
// stripped, so the caller's object keeps its atoms) and keeps the status
// and the record register in step with the stream.
//
// Positioning a writable file cuts it at the target record unless the
// record carries FI_NOTRUNCATE.  Positioning to a registered record is a
// seek, whatever its number.
#include "formats/zkit_zbin_int.h"
#include "io/zkit_file_int.h"
#include "io/zkit_frecord_int.h"

#include "runtime/zkit_global_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using zbrec::hook;
using zbrec::row_name;
using zbrec::row_of;

constexpr uint32_t kTraceFileio = 0x40u;
constexpr int kErrNotImplemented = 24;
constexpr int kErrBadRecno = 16;
constexpr int kErrNoRewind = 17;
constexpr int kErrPosition = 22;
constexpr int kErrUnknownFormat = 23;
constexpr int kErrNotPossible = 25;
constexpr int kErrEOF = 26;
constexpr int kErrBehindEOF = 68;
constexpr int kErrTruncate = 69;
constexpr int kErrSingleRecord = 196;
constexpr int kErrNoStringOutput = 328;
constexpr int kErrNotSequence = 415;
constexpr int kErrNullObject = 424;

constexpr uint32_t kRowOutputStatus = 0x100;
constexpr uint32_t kRowSingleRecord = 0x400;
constexpr uint32_t kRowRegisterEnd = 0x1000;
constexpr uint32_t kRowNotSequence = 0x80000;
constexpr uint32_t kRowKeepSidecar = 0x400000;
constexpr uint32_t kRowStringOutput = 0x4000000;
constexpr uint32_t kRow2NullObject = 0x20;
constexpr uint32_t kRow2StringOutput = 0x1000;
constexpr uint32_t kWriteListed = 0x400;
constexpr uint32_t kWriteDataProp = 0x800;
// A file with one of these flags can go backward, either by a seek or by starting over;
// ZBpositionFile refuses the others unless they are mapped.
constexpr uint32_t kBackwardPipes = FI_GUNZIP | FI_SEEKABLE | FI_BUNZIP2 | FI_UCS2;

zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

int class_of(void *object) {
    auto *o = static_cast<zkit_chemobj *>(object);
    const zkit_objclassdesc *cls = o && o->control ? o->control->typedata : nullptr;
    return cls ? static_cast<int>(cls->pobjclass) : -1;
}

// Takes an unsigned char because 0xA0, the no-break space of Latin-1, would be negative in a
// signed char and never match.
bool list_sep(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0 ||
           c == ',' || c == ':' || c == ';';
}

// Runs of separators count as one, so "A_XY, A_XYZ" gives two names and no empty one. A null list
// gives none.
std::vector<std::string> names_of(const char *list) {
    std::vector<std::string> out;
    if (!list) return out;
    const char *p = list;
    while (*p) {
        while (*p && list_sep(static_cast<unsigned char>(*p))) p++;
        const char *b = p;
        while (*p && !list_sep(static_cast<unsigned char>(*p))) p++;
        if (p > b) out.emplace_back(b, static_cast<size_t>(p - b));
    }
    return out;
}

// Characters read ahead or pushed back belong to the old stream position; kept after a seek, they
// would be read in front of the target record.
void discard_ahead(zkit_fileinfo *fi) {
    if (fi->ahead_buf) fi->ahead_rptr = fi->ahead_wptr = fi->ahead_buf;
    fi->nunget = 0;
}

// Holds the register lock while the register is shared.
struct RegisterLock {
    // The flag is read once and remembered in held, so the destructor unlocks exactly when the
    // constructor locked, even if the flag changes in between.
    explicit RegisterLock(zkit_fileinfo *f) : fi(f), held((f->flags & FI_SHAREDREGISTER) != 0) {
        if (held) ZBmutexLock(&fi->positions_mux);
    }
    ~RegisterLock() {
        if (held) ZBmutexUnlock(&fi->positions_mux);
    }
    zkit_fileinfo *fi;
    bool held;
};

// An edited register (records replaced, inserted or deleted in memory) no
// longer follows the stream: every positioning seeks to the entry.
bool has_vrecords(const zkit_fileinfo *fi) { return (fi->flags & FI_VRECORDS) != 0; }

// Moves the stream (and a mapped read pointer) to a registered record.
bool seek_to_entry(zkit_fileinfo *fi, unsigned long recno, ErrorFuncP ef) {
    const FilePosition &e = fi->positions[recno - 1];
    discard_ahead(fi);
    zbbin::stream_reset(fi->xdr);
    if (fi->fp && fseeko(fi->fp, static_cast<off_t>(e.pos), SEEK_SET) != 0)
        return ZBerror(ef, kErrPosition, static_cast<long>(recno)), false;
    if (fi->mapaddr) {
        // A position equal to maplen is valid: it is where the end entry of a mapped file points.
        if (e.pos < 0 || static_cast<size_t>(e.pos) > fi->maplen)
            return ZBerror(ef, kErrPosition, static_cast<long>(recno)), false;
        fi->mapptr = fi->mapaddr + e.pos;
    }
    fi->status.lc = e.lc;
    fi->status.eor = e.eor;
    fi->status.rc = recno;
    fi->status.eof = 0;
    return true;
}

int position_read(zkit_fileinfo *fi, unsigned long recno, ErrorFuncP ef) {
    // recno may equal npositions_known, as the last entry is the position behind the last known
    // record.
    if (!fi->gzfile && fi->positions && recno <= fi->npositions_known && (fi->fp || fi->mapaddr))
        return seek_to_entry(fi, recno, ef) ? 1 : 0;
    if (fi->status.rc > recno) {
        // Behind the target without its entry: from the first record on.
        if (fi->gzfile || !fi->positions || fi->npositions_known == 0)
            return ZBerror(ef, kErrNotImplemented), 0;
        if (!seek_to_entry(fi, 1, ef)) return 0;
    }
    // Unregistered records are reached by skipping: from record 2 to record 7 takes five skips.
    // The loop relies on each successful skip raising status.rc.
    while (fi->status.rc < recno)
        if (!ZBskipFile(fi, ef, 1, nullptr)) return 0;
    return 1;
}

// Makes all its checks before it touches the stream, so a refused request leaves the file as it
// was. Going forward past the current record takes a format with an update hook.
int position_write(zkit_fileinfo *fi, unsigned long recno, ErrorFuncP ef) {
    const FileExtension *row = row_of(fi);
    const uint32_t rowflags = row ? row->flags : 0;
    if (recno > fi->status.rc && !hook<zbrec::UpdateHook>(fi, FILEHOOK_UPDATE))
        return ZBerror(ef, kErrBehindEOF), 0;
    if ((rowflags & kRowRegisterEnd) && recno > fi->npositions_known)
        return ZBerror(ef, kErrBehindEOF), 0;
    if (!fi->fp || !(fi->flags & FI_SEEKABLE) || fi->fileclass == FILECLASS_FTPSTREAM || fi->gzfile)
        return ZBerror(ef, kErrNoRewind), 0;
    if (!fi->positions || recno > fi->npositions_known)
        return ZBerror(ef, kErrPosition, static_cast<long>(recno)), 0;
    discard_ahead(fi);
    // A copy, so the values for the status do not depend on the register once the stream has
    // moved.
    const FilePosition e = fi->positions[recno - 1];
    if (!(fi->flags & FI_RECADDRESSED)) {
        // Buffered output belongs to the old position. It has to reach the file before the seek
        // and the cut, or it could land behind the new end.
        std::fflush(fi->fp);
        if (fseeko(fi->fp, static_cast<off_t>(e.pos), SEEK_SET) != 0)
            return ZBerror(ef, kErrPosition, static_cast<long>(recno)), 0;
        if (!(fi->flags & FI_NOTRUNCATE) && ftruncate(fileno(fi->fp), static_cast<off_t>(e.pos)) != 0)
            return ZBerror(ef, kErrTruncate), 0;
    }
    fi->status.lc = e.lc;
    fi->status.eor = e.eor;
    fi->status.rc = recno;
    if (!(rowflags & kRowRegisterEnd) || recno >= fi->npositions_known) fi->status.eof = 1;
    // After a cut at record 3 the records 1 and 2 remain and entry 3 marks the end, so the count
    // is 3. Without a cut the later entries still hold and are kept.
    if (!(fi->flags & (FI_NOTRUNCATE | FI_RECADDRESSED))) fi->npositions_known = recno;
    return 1;
}

// ---- preparing what is written -----------------------------------------------

struct Prepared {
    void *object = nullptr;   // what the hook writes
    void *copy = nullptr;     // a copy made here, destroyed afterwards
    // Tells make_copy and destroy_copy which pair of functions applies, so it must be set before
    // either is used.
    bool reaction = false;
};

void destroy_copy(Prepared &p) {
    if (!p.copy) return;
    if (p.reaction)
        ZBdestroyReaction(static_cast<zkit_reaction *>(p.copy), nullptr);
    else
        ZBdestroyEns(static_cast<zkit_ens *>(p.copy), nullptr);
    p.copy = nullptr;
}

bool make_copy(Prepared &p, void *src, ErrorFuncP ef) {
    // A second request keeps the copy already made. The nitro step can thus follow the hydrogen
    // step without losing its changes.
    if (p.copy) return true;
    if (p.reaction)
        p.copy = ZBdupReaction(static_cast<zkit_reaction *>(src), nullptr, ef);
    else
        p.copy = ZBdupEnsSimple(static_cast<zkit_ens *>(src), nullptr, ef);
    if (!p.copy) return false;
    p.object = p.copy;
    return true;
}

// Fills p with the object to write. A copy may exist even when this fails, so the caller runs
// destroy_copy in both cases.
bool prepare(zkit_fileinfo *fi, void *object, int cls, Prepared &p, ErrorFuncP ef) {
    const WriteHint &wh = fi->writehint;
    const char *list = wh.positive_list;
    const bool listed = (wh.wflags & kWriteListed) != 0;
    p.object = object;
    p.reaction = cls == P_REACTION;
    if (cls == P_ENS || cls == P_REACTION) {
        switch (fi->haddmode) {
        case H_ADD_BLIND:
        case H_ADD:
            if (!make_copy(p, object, ef)) return false;
            ZBlockPropertiesInList(list, p.copy, 1, 0x100, ef);
            if (ZBaddHydrogens(p.copy, 0, 0, nullptr, 0, nullptr, 0, ef) < 0) return false;
            // When adding hydrogens, the listed properties are computed on the copy after the
            // addition, so that their values cover the new atoms.
            if (listed) ZBcomputePropertiesInList(list, p.copy, ef);
            ZBlockPropertiesInList(list, p.copy, 1, 0, ef);
            break;
        case H_STRIP:
            // When stripping, the listed properties are computed first, on the caller's object
            // with its hydrogens still present.
            if (listed) ZBcomputePropertiesInList(list, object, ef);
            if (!make_copy(p, object, ef)) return false;
            ZBlockPropertiesInList(list, p.copy, 1, 0, ef);
            if (ZBstripHydrogens(p.copy, 9, ef) < 0) return false;
            break;
        case H_STRIP_ALL:
        case H_STRIP_ADDED:
            if (listed) ZBcomputePropertiesInList(list, object, ef);
            // Here the lock is set on the caller's object before it is copied. ZBwriteRecord
            // therefore unlocks both the copy and the original after the write.
            ZBlockPropertiesInList(list, object, 1, 0, ef);
            if (!make_copy(p, object, ef)) return false;
            if (ZBstripHydrogens(p.copy, fi->haddmode == H_STRIP_ALL ? 8 : 10, ef) < 0) return false;
            break;
        default:
            if (listed) ZBcomputePropertiesInList(list, object, ef);
            ZBlockPropertiesInList(list, object, 1, 0, ef);
            break;
        }
        // Recoding changes the structure, so it too works on a copy, even when the hydrogen mode
        // made none.
        if (wh.nitrostyle != 0) {
            if (!make_copy(p, object, ef)) return false;
            if (ZBrecodeNitro(p.copy, wh.nitrostyle, 0, ef) < 0) return false;
        }
    }
    const FileExtension *row = row_of(fi);
    if (row && (row->flags & kRowOutputStatus) &&
        !ZBsetPropOutputStatus(p.object, wh.outputlevel, 1, (row->flags & 0x40) ? 1 : 0, 0, 1,
                               wh.positive_list, wh.negative_list, nullptr))
        return false;
    if ((wh.wflags & kWriteDataProp) && row) {
        const char *prop = p.reaction ? row->rxndataprop : cls == P_ENS ? row->ensdataprop : nullptr;
        // Asked for last and on p.object, so the data property is computed for the structure as it
        // will be written, not for the caller's.
        if (prop && !ZBneed(ZBPROP(prop), major(p.object), NEED_FORCE, ef, nullptr)) return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Goes on after a failure, so one property that cannot be computed does not stop the others; the
// result is 0 if any failed. prepare ignores that result and still writes the record.
int ZBcomputePropertiesInList(const char *list, void *object, ErrorFuncP ef) try {
    if (!object) return 0;
    int ok = 1;
    for (const std::string &n : names_of(list))
        if (!ZBneed(ZBPROP(n.c_str()), major(object), 2, ef, nullptr)) ok = 0;
    return ok;
} catch (...) {
    zkit::report_exception("ZBcomputePropertiesInList", ef);
    return 0;
}

int ZBlockPropertiesInList(const char *list, void *object, int lock, uint32_t mask, ErrorFuncP ef) try {
    if (!object) return 0;
    for (const std::string &n : names_of(list)) {
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(n.c_str()), 0x2);
        // Names without a definition are passed over. A mask of 0 takes every listed property, any
        // other value only those whose pinvalmode shares a bit with it.
        if (!ps || (mask && !(ps->pinvalmode & mask))) continue;
        if (lock)
            ZBlockPropertyData(major(object), ps, 0, ef);
        else
            ZBunlockPropertyData(major(object), ps, ef);
    }
    return 1;
} catch (...) {
    zkit::report_exception("ZBlockPropertiesInList", ef);
    return 0;
}

// Returns 1 when usable coordinates are there or none are wanted. The hint bits and the file
// subtype decide first, and a 3D subtype wins over the 0x2 bit; preference counts only when they
// leave the choice open.
int ZBgetFileCoordinates(WriteHint *hint, FileSubType subtype, void *object, int preference,
                         int compute, ErrorFuncP ef, PropAccessP pac) {
    const uint32_t wf = hint ? hint->wflags : 0;
    if ((wf & 0x200) || subtype == FILE_MOLECULE_0D) return 1;
    auto need = [&](const char *p) { return ZBneed(ZBPROP(p), major(object), 0, ef, pac) != 0; };
    auto valid = [&](const char *p) { return ZBneedValid(ZBPROP(p), major(object), ef, pac) != 0; };
    if ((wf & 0x1) || subtype == FILE_MOLECULE_3D) return need("A_XYZ") ? 1 : 0;
    if (wf & 0x2) return need("A_XY") ? 1 : 0;
    if (preference == 3) {
        if (valid("A_XYZ")) return 1;
        // With compute set, missing 3D coordinates are computed and valid 2D ones are not taken
        // instead. An object with only a valid A_XY thus gives 1 when compute is 0, but depends on
        // computing A_XYZ when it is 1.
        if (compute) return need("A_XYZ") ? 1 : 0;
        return valid("A_XY") ? 1 : 0;
    }
    if (preference == 2) {
        if (valid("A_XY")) return 1;
        if (compute) return need("A_XY") ? 1 : 0;
        return valid("A_XYZ") ? 1 : 0;
    }
    return 0;
}

// Returns 1 for an open file that is not being written, with nothing done; 0 means only that there
// is no stream.
int ZBflushFile(zkit_fileinfo *fi) {
    if (!fi || !fi->fp) return 0;
    if (fi->flags & FI_WRITE) {
        const zb_quiet_pipe quiet(zbfile::write_may_signal(fi), fi->gzfile ? nullptr : fi->fp);
        if (fi->gzfile)
            gzflush(reinterpret_cast<gzFile>(fi->gzfile), Z_PARTIAL_FLUSH);
        else
            std::fflush(fi->fp);
    }
    return 1;
}

int ZBwriteRecord(zkit_fileinfo *fi, void *object, ErrorFuncP ef) {
    if (!fi) return ZBerror(ef, kErrNullObject), 0;
    // A file whose format was never set is written as a molfile, and the choice is stored, so
    // later records use it too.
    if (fi->filetabidx < 0 || fi->fmt == FILE_UNIDENTIFIED) {
        fi->fmt = FILE_MOLFILE;
        fi->fsubtype = FILE_MOLECULE;
        fi->filetabidx = ZBgetFileFormatIndex(FILE_MOLFILE);
    }
    const FileExtension *row = row_of(fi);
    if (!row) return ZBerror(ef, kErrNotPossible, "writing", row_name(fi)), 0;
    if (!fi->fp && !(row->flags & kRowStringOutput) && !(row->flags2 & kRow2StringOutput))
        return ZBerror(ef, kErrNoStringOutput), 0;
    if (!object && !(row->flags2 & kRow2NullObject)) return ZBerror(ef, kErrNullObject), 0;
    // rc is the number of the next record, so a value above 1 means that the one allowed record
    // has been passed.
    if ((row->flags & kRowSingleRecord) && fi->status.rc > 1) return ZBerror(ef, kErrSingleRecord), 0;
    // Writing goes through the stream, and a mapping made before would not follow the file as it
    // grows.
    if (fi->mapaddr) ZBunmapFile(fi, 1);
    if (!(row->flags & kRowKeepSidecar)) fi->flags &= ~FI_SIDECAR;
    if (!(fi->flags & FI_DELETE_ON_CLOSE)) fi->mtime = std::time(nullptr);
    auto write = hook<zbrec::WriteHook>(fi, FILEHOOK_WRITE);
    // Index files go straight to their hook: no copy is prepared and no properties are computed.
    if (fi->fmt == FILE_INDEX) {
        if (!write || !write(fi, object, ef)) return 0;
        ZBflushFile(fi);
        ZBregisterFile(fi, ef);
        return 1;
    }
    if (!write) return ZBerror(ef, kErrNotPossible, "writing", row_name(fi)), 0;
    const int cls = object ? class_of(object) : -1;
    Prepared p;
    if (object && !prepare(fi, object, cls, p, ef)) {
        destroy_copy(p);
        return 0;
    }
    // The log belongs to the record before, so it is released before the hook writes the new one.
    if (fi->computationlog) {
        ZBcontextFree(fi->computationlog, fi->mfp ? fi->mfp->context : nullptr);
        fi->computationlog = nullptr;
    }
    // (a pipe or socket the toolkit did not make is written with SIGPIPE
    // held: a reader gone fails the record, not the process)
    int ok = 0;
    {
        const zb_quiet_pipe quiet(zbfile::write_may_signal(fi), fi->gzfile ? nullptr : fi->fp);
        const bool plain = fi->fp && !fi->gzfile && (fi->flags & FI_WRITE);
        // Remembers whether the stream was free of errors before this record, so that only the
        // write that first broke it stores its errno.
        const bool clean = plain && !std::ferror(fi->fp);
        errno = 0;
        ok = write(fi, p.object, ef);
        // Saved at once, because the flush below resets errno. If the flush fails, its own error
        // replaces this one.
        int failed_errno = errno;
        if (ok) {
            errno = 0;
            if (!plain)
                ZBflushFile(fi);
            else if (std::fflush(fi->fp) != 0 && errno)
                failed_errno = errno;
        }
        // The first failed write's error is kept for the close to report
        // (the stream's buffer went with it: its close has nothing to write).
        if (clean && std::ferror(fi->fp)) zb_keep_write_errno(fi->fp, failed_errno);
    }
    if (ok) {
        // (a stream that could not take the record, a full disk or a peer
        // gone, fails the write: the record is not in the file)
        if (fi->fp && !fi->gzfile && (fi->flags & FI_WRITE) && std::ferror(fi->fp)) {
            // stdio buffers the output, so a full disk may show only at the flush, after the hook
            // has reported success. The record then counts as failed and is not registered.
            ZBerror(ef, 39, static_cast<long>(fi->status.lc), static_cast<long>(fi->status.rc));
            ok = 0;
        } else {
            ZBregisterFile(fi, ef);
        }
    }
    // Runs after a failed write as well, so the listed properties do not stay locked. The copy is
    // unlocked before it is destroyed.
    if (object) ZBlockPropertiesInList(fi->writehint.positive_list, p.object, 0, 0, ef);
    if (object && p.object != object)
        ZBlockPropertiesInList(fi->writehint.positive_list, object, 0, 0, ef);
    destroy_copy(p);
    return ok ? 1 : 0;
}

// Moves past one record, and with copyfile also copies it there. The new position is registered
// only on success, so a failed skip adds no entry.
int ZBskipFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copyfile) {
    if (!fi) return 0;
    if (zbfile::is_set_master(fi)) return zbfile::set_skip(fi, ef, report, copyfile);
    if (fi->filetabidx < 0 || fi->fmt == FILE_UNIDENTIFIED)
        return ZBerror(ef, kErrUnknownFormat, "skip"), 0;
    auto skip = hook<zbrec::SkipHook>(fi, FILEHOOK_SKIP);
    if (!skip) {
        if (report) ZBerror(ef, kErrNotPossible, "skip", row_name(fi));
        return 0;
    }
    fi->status.error = 0;
    const int ok = skip(fi, ef, report, copyfile);
    // Flushed even when the skip failed, so whatever the hook has already copied reaches the file.
    if (copyfile) ZBflushFile(copyfile);
    if (ok) {
        ZBregisterFile(fi, ef);
        return 1;
    }
    // Reaching the end is an error only for callers that set report; the others see the 0 and can
    // look at status.eof.
    if (report && fi->status.eof) ZBerror(ef, kErrEOF, "skip function");
    return 0;
}

int ZBrestoreMmapPointer(zkit_fileinfo *fi) {
    if (!fi || !fi->mapaddr || fi->fmt == FILE_ZBIN) return 0;
    RegisterLock hold(fi);
    const unsigned long rc = fi->status.rc;
    if (!fi->positions || rc < 1 || rc > fi->npositions_known) return 0;
    const int64_t pos = fi->positions[rc - 1].pos;
    // Compared as size_t only after negative values are ruled out, since a negative position would
    // turn into a huge one.
    if (pos < 0 || static_cast<size_t>(pos) > fi->maplen) return 0;
    fi->mapptr = fi->mapaddr + pos;
    return 1;
}

int ZBpositionFile(zkit_fileinfo *fi, unsigned long recno, ErrorFuncP ef) {
    if (!fi) return 0;
    if (recno == 0) return ZBerror(ef, kErrBadRecno, 0L), 0;
    if (zbfile::is_set_master(fi)) return recno == fi->status.rc ? 1 : zbfile::set_position(fi, recno, ef);
    if ((globcontrol.tracemask & kTraceFileio) != 0)
        ZBtrace(kTraceFileio, 0, "position file to record %lu from %lu eor %d", recno, fi->status.rc,
                static_cast<int>(fi->status.eor));
    // The register may be shared with a statistics thread.
    RegisterLock hold(fi);
    // Already at the start of the record, so only the mapped pointer is put back. EOR_NOT rules
    // this out, because the stream may then stand inside a record.
    if (recno == fi->status.rc && fi->status.eor != EOR_NOT && !has_vrecords(fi)) {
        ZBrestoreMmapPointer(fi);
        return 1;
    }
    fi->reagentcount = fi->productcount = fi->agentcount = 0;
    if (recno < fi->status.rc && !(fi->flags & kBackwardPipes) && !fi->mapaddr)
        return ZBerror(ef, kErrNoRewind), 0;
    // With the whole file registered, a record past the end is refused at once instead of skipping
    // up to the end. For 3 records the count is 4, so 4, the place behind the last, is accepted
    // and 5 is not.
    if ((fi->flags & FI_REGISTERCOMPLETE) && !fi->fileset && recno > fi->npositions_known)
        return ZBerror(ef, kErrPosition, static_cast<long>(recno)), 0;
    if (recno < fi->status.rc && (fi->flags & (FI_GUNZIP | FI_BUNZIP2 | FI_UCS2) || fi->gzfile ||
                                  fi->fileclass == FILECLASS_FTPSTREAM)) {
        // A decompressor or stream goes back by starting over (rewinding
        // re-opens it); the records up to recno are then skipped again.
        if (!ZBrewindFile(fi, 0, ef)) return 0;
    }
    if (fi->flags & FI_WRITE) return position_write(fi, recno, ef);
    return position_read(fi, recno, ef);
}

// The status comes by value, so it survives the changes that positioning makes to fi->status. It
// is assigned afterwards because positioning overwrites lc, eor, rc and eof.
int ZBrestoreFileStatus(zkit_fileinfo *fi, FileStatus status) {
    if (!fi) return 0;
    if (!ZBpositionFile(fi, status.rc ? status.rc : 1, nullptr)) return 0;
    fi->status = status;
    return 1;
}

// Keeps the first recno records, so 0 empties the file. The cut lies where record recno + 1
// starts, which is positions[recno] because the array counts from 0.
int ZBtruncateFile(zkit_fileinfo *fi, unsigned long recno, ErrorFuncP ef) try {
    if (!fi || !(fi->flags & FI_SEEKABLE) || fi->fileclass != FILECLASS_NORMAL || !fi->fp) return 0;
    // The thread may share the register, so it is stopped before entries are dropped.
    ZBstopFileStatisticsThread(fi);
    const FileStatus saved = fi->status;
    // Touching mapped pages behind the new end of a file can raise SIGBUS, so the mapping goes
    // before the cut.
    if (fi->mapaddr) ZBunmapFile(fi, 1);
    // For a writable file this step already makes the cut, inside position_write, unless its flags
    // forbid truncation there. The code after the FI_WRITE branch handles files open for reading
    // only.
    if (!ZBpositionFile(fi, recno + 1, ef)) return 0;
    if (auto trunc = hook<zbrec::TruncateHook>(fi, FILEHOOK_TRUNCATE)) return trunc(fi, ef) ? 1 : 0;
    const FileExtension *row = row_of(fi);
    if (row && (row->flags & kRowNotSequence)) return ZBerror(ef, kErrNotSequence), 0;
    // A status past the new end would name records that are gone: the file
    // then stays at its new end.
    const bool restore = saved.rc <= recno + 1;
    if (fi->flags & FI_WRITE) {
        if (restore) ZBrestoreFileStatus(fi, saved);
        return 1;
    }
    discard_ahead(fi);
    if (!fi->positions || recno + 1 > fi->npositions_known || !fi->name)
        return ZBerror(ef, kErrTruncate), 0;
    // Done by name, because ftruncate needs a descriptor open for writing and this stream has
    // none.
    if (truncate(fi->name, static_cast<off_t>(fi->positions[recno].pos)) != 0)
        return ZBerror(ef, kErrTruncate), 0;
    // Input the stream buffered from beyond the new end is gone with it.
    std::fflush(fi->fp);
    // Keeping 2 records leaves 3 entries, the third now being the end entry, and its position
    // becomes the new start length.
    fi->npositions_known = recno + 1;
    fi->startlength = fi->positions[recno].pos;
    if (restore) ZBrestoreFileStatus(fi, saved);
    else fi->status.eof = 1;
    return 1;
} catch (...) {
    zkit::report_exception("ZBtruncateFile", ef);
    return 0;
}

}  // extern "C"
