// Reading records: ZBnextRecord reads the next record of an open file
// through the bound module's read hook and brings the structure into the
// toolkit's normal form as the read flags ask (text structures decoded,
// radicals and charges normalised, hydrogens added or stripped, the
// provenance of the record attached); ZBfileEOFCheck is the end-of-input
// test in front of every read.
//
// Records that are dropped (empty ones under read flag 0x2000000) are
// passed over in a loop, never by recursion, so a long run of them costs no
// stack.  A record that fails after its text was consumed leaves the file
// at the next record, with status.error set and error 42 naming its line
// and number.
#include "io/zkit_file_int.h"
#include "io/zkit_frecord_int.h"

#include "formats/zkit_zbin_int.h"

#include "runtime/zkit_global_int.h"
#include "zorbek.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using zbrec::hook;
using zbrec::row_name;
using zbrec::row_of;

// The error codes below are passed to ZBerror with its arguments; 26 reports the end of input, 29
// broken input, 42 a record that was read but could not be finished.
constexpr uint32_t kTraceFileio = 0x40u;
constexpr int kErrBadRecno = 16;
constexpr int kErrNotImplemented = 24;
constexpr int kErrNotPossible = 25;
constexpr int kErrEOF = 26;
constexpr int kErrReadError = 29;
constexpr int kErrSyntax = 42;
constexpr int kErrLocked = 202;

// Bits of readhint.rflags, which the caller of the read sets. Bits 33 and 39 need the 1ull
// constants, since a plain int shift would not hold them, so rflags must be copied into a uint64_t
// and not into an int.
constexpr uint64_t kRaw = 0x2;
constexpr uint64_t kNoAnyElement = 0x4;
constexpr uint64_t kKetonize = 0x8;
constexpr uint64_t kNitrate = 0x10;
constexpr uint64_t kCombineCharges = 0x20;
constexpr uint64_t kNoHydrogens = 0x4000;
constexpr uint64_t kRadicalTwo = 0x10000;
constexpr uint64_t kStrangeRadicals = 0x20000;
constexpr uint64_t kHadd816 = 0x40000;
constexpr uint64_t kMultibond = 0x80000;
constexpr uint64_t kImpossibleStereo = 0x100000;
constexpr uint64_t kBaseWedges = 0x200000;
constexpr uint64_t kBondCorrections = 0x800000;
constexpr uint64_t kDropEmpty = 0x2000000;
constexpr uint64_t kNoRadicals = 0x4000000;
constexpr uint64_t kLateHydrogens = 0x8000000;
constexpr uint64_t kNoHandles = 0x10000000;
constexpr uint64_t kNoProvenance = 1ull << 33;
constexpr uint64_t kKeepContents = 1ull << 39;

// Bits of the flags word in the bound registry row, a property of the format and not of the
// caller. The same bit can mean different things in the two words: 0x2 is kRaw in rflags but
// kRowStrangeRadicals here.
constexpr uint32_t kRowStrangeRadicals = 0x2;
constexpr uint32_t kRowReactionPairs = 0x40;
constexpr uint32_t kRowBinary = 0x200;
constexpr uint32_t kRowLock = 0x800;
constexpr uint32_t kRowRegisterEnd = 0x1000;
constexpr uint32_t kRowKeepAromatic = 0x2000;
constexpr uint32_t kRowNoEOFTest = 0x20000000;

bool tracing() { return (globcontrol.tracemask & kTraceFileio) != 0; }

zkit_majorobj *major(void *p) { return static_cast<zkit_majorobj *>(p); }

// The reaction owns the list that the ensemble is chained into, so it is found as the father of
// that list. An ensemble outside any reaction has a null x and gives null.
zkit_reaction *reaction_of(zkit_ens *ens) {
    return ens && ens->x ? reinterpret_cast<zkit_reaction *>(ens->x->father) : nullptr;
}

// Tells an empty record from a filled one; it decides both whether text must be decoded and
// whether kDropEmpty applies.
bool has_atoms(const zkit_ens *ens) { return ens && ens->a.n > 0; }

// The text of a valid string property, or NULL.
const char *valid_text(zkit_ens *ens, const char *prop, PropAccess *pac) {
    // The access record is left filled for the caller, which goes on to lock the same property
    // through it. An empty string counts as no text.
    ZBinitPac(pac, nullptr);
    if (!ZBneedValid(ZBPROP(prop), major(ens), nullptr, pac) || pac->slot < 0) return nullptr;
    const char *s = reinterpret_cast<zkit_chemobj *>(ens)->pval[pac->slot].S.s;
    return s && *s ? s : nullptr;
}

// Step 1 of post-processing: a structure given only as text.
bool decode_text_structure(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) {
    // A record that brought its own atoms is left as it is; text properties beside them are not
    // decoded.
    if (has_atoms(ens)) return true;
    const uint64_t rf = fi->readhint.rflags;
    PropAccess pac;
    if (const char *smiles = valid_text(ens, "E_SMILES", &pac)) {
        // The decoder gets a copy, so the stored E_SMILES keeps its arrows. Turning each '>' into
        // '.' makes a reaction one ensemble of several parts: "CCO>>CC=O" is decoded as
        // "CCO..CC=O".
        std::string text(smiles);
        for (char &c : text)
            if (c == '>') c = '.';
        // The base value is 0x10000020. Bit 0x1000 is on unless kNoAnyElement is set, so a read
        // without flags passes 0x10001020, and kNoHydrogens adds 0x2.
        unsigned flags = 0x10000020u;
        if (!(rf & kNoAnyElement)) flags |= 0x1000;
        if (rf & kNoHydrogens) flags |= 0x2;
        // The lock covers E_SMILES just for the decoding call and is lifted on failure as well,
        // because the result is kept in a variable until then.
        ZBsetPacLock(&pac, 1);
        const bool ok = ZBdecodeSmilesString(ens, text.c_str(), flags, nullptr, nullptr, ef) != nullptr;
        ZBsetPacLock(&pac, 0);
        return ok;
    }
    if (valid_text(ens, "E_SLN_STRING", &pac) || valid_text(ens, "E_CID", &pac))
        return ZBerror(ef, kErrNotImplemented) != 0;
    // A record without atoms and without text is no error here; read_one decides later whether to
    // drop it.
    return true;
}

void set_subtype(zkit_fileinfo *fi, zkit_ens *ens) {
    // These three subtypes describe the file as a whole and are not overwritten by what a single
    // record holds. The other subtypes follow the record read last.
    if (fi->fsubtype == FILE_REACTION || fi->fsubtype == FILE_SPECTRUM || fi->fsubtype == FILE_VOLUME)
        return;
    // Coordinates in space are tested first, so an ensemble with both A_XYZ and A_XY makes the
    // file a 3D one.
    if (ZBneedValid(ZBPROP("A_XYZ"), major(ens), nullptr, nullptr))
        fi->fsubtype = FILE_MOLECULE_3D;
    else if (ZBneedValid(ZBPROP("A_XY"), major(ens), nullptr, nullptr))
        fi->fsubtype = FILE_MOLECULE;
    else
        fi->fsubtype = FILE_MOLECULE_0D;
}

// The value arrives by copy, so the address handed on is that of the parameter and the caller may
// reuse its variable at once.
bool set_field(PropAccess *pac, zkit_chemobj *obj, const char *name, PropValue v) {
    return ZBreplaceNamedCompoundField(pac, obj, name, &v, 0) != 0;
}

// The provenance of the record: E_FILE on the ensemble, X_FILE on its
// reaction (whose first record it names).
bool attach_provenance(zkit_fileinfo *fi, zkit_ens *ens, unsigned long frec, long line,
                       ErrorFuncP ef) {
    // An ensemble in a reaction gets its provenance on the reaction, so the two records of a pair
    // write to the same X_FILE value. The second call updates what the first one left.
    zkit_reaction *rx = reaction_of(ens);
    const char *prop = rx ? "X_FILE" : "E_FILE";
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(prop), 0);
    if (!ps) return false;
    // The fields are set by name below, so the field list of the definition has to be parsed
    // before the first access.
    if (ps->cpdinfo.nfields == 0) ZBparsePropDefinitionCompoundFields(ps, ef);
    void *owner = rx ? static_cast<void *>(rx) : static_cast<void *>(ens);
    zkit_chemobj *obj = static_cast<zkit_chemobj *>(owner);
    PropAccess pac;
    ZBinitPac(&pac, ef);
    // Stays true unless a reaction already names its first record. It guards "frec" and "line",
    // which must keep pointing at the reactant record while the product is processed.
    bool fresh = true;
    if (ZBneedValidPS(ps, major(owner), nullptr, &pac) && pac.slot >= 0) {
        if (rx) {
            // A nonzero "frec" means an earlier record of this reaction was entered; record
            // numbers start at 1, so 0 stands for not yet set.
            const int64_t idx = ZBgetNamedCompoundFieldIndex(ps, "frec");
            const PropValue &cell = obj->pval[pac.slot];
            if (idx >= 0 && cell.c.fields && cell.c.fields[idx].l != 0) fresh = false;
        } else {
            // The old E_FILE of a reused ensemble is backed up before its fields are overwritten
            // in place.
            ZBbackupProperty(ZBPROP(prop), major(owner), nullptr, nullptr);
        }
    }
    // The property is unlocked for the field writes below and locked again once the status has
    // been set.
    ZBsetPacLock(&pac, 0);
    // No usable value was found, so an empty compound value is allocated in the owner's context
    // and attached; the same call fills pac with the slot that set_field needs.
    if (!pac.ctl || pac.slot < 0) {
        PropValue cell = pv_null;
        ContextP ctx = rx ? rx->context : ens->context;
        if (!ZBallocateEmptyCompoundValue(&cell, ps, 1, ctx)) return ZBerror(ef, 1), false;
        const int ok = rx ? ZBreactionProp(ZBPROP(prop), rx, &cell, 0, ef, &pac)
                          : ZBensProp(ZBPROP(prop), ens, &cell, 0, ef, &pac);
        if (!ok) return false;
    }
    PropValue v = pv_null;
    v.S.s = fi->name ? fi->name : const_cast<char *>("");
    v.S.len = static_cast<uint32_t>(std::strlen(v.S.s));
    // From here on ok gathers the results, and its short circuit stops further writes after the
    // first failure; the function then returns false and the record is discarded.
    bool ok = set_field(&pac, obj, "name", v);
    if (fresh) {
        v = pv_null;
        v.l = static_cast<int32_t>(frec);
        ok = ok && set_field(&pac, obj, "frec", v);
        v = pv_null;
        v.l = static_cast<int32_t>(line + 1);
        ok = ok && set_field(&pac, obj, "line", v);
    }
    v = pv_null;
    v.S.s = const_cast<char *>(row_name(fi));
    v.S.len = static_cast<uint32_t>(std::strlen(v.S.s));
    ok = ok && set_field(&pac, obj, "format", v);
    v = pv_null;
    // The file already stands at the next record here, so the last record read is rc - 1. Reading
    // records 3 and 4 as a pair leaves rc at 5, giving lrec 4 while frec stays 3.
    v.l = static_cast<int32_t>(fi->status.rc - 1);
    ok = ok && set_field(&pac, obj, "lrec", v);
    // The value -1 marks an unknown offset or length.
    int64_t offset = -1, bytes = -1;
    const bool shared = (fi->flags & FI_SHAREDREGISTER) != 0;
    // Another user of a shared register may grow and so move the positions array, hence the lock
    // around the lookups.
    if (shared) ZBmutexLock(&fi->positions_mux);
    // Entry i of the register belongs to record i + 1. For frec 3 and rc 4 the offset is
    // positions[2].pos and the length is positions[3].pos minus that. If the next record is not
    // registered yet, the offset is known but bytes stays -1.
    if (fi->status.rc >= 2 && fi->positions && frec >= 1 && frec <= fi->npositions_known) {
        offset = fi->positions[frec - 1].pos;
        if (fi->status.rc <= fi->npositions_known)
            bytes = fi->positions[fi->status.rc - 1].pos - offset;
    } else {
        offset = ZBtellFile(fi);
    }
    if (shared) ZBmutexUnlock(&fi->positions_mux);
    v = pv_null;
    v.ll = offset;
    ok = ok && set_field(&pac, obj, "offset", v);
    v = pv_null;
    v.ll = bytes;
    ok = ok && set_field(&pac, obj, "bytes", v);
    if (!ok) return false;
    ZBpacSetPropStatus(&pac, 1, -1, -1);
    ZBsetPacLock(&pac, 1);
    // For a file opened from a URL the original name is kept on the ensemble too, even if the
    // provenance went to the reaction. The result is not tested, so a failure here does not cost
    // the record.
    if ((fi->flags & FI_URL) && fi->originalname) {
        PropValue u = pv_null;
        u.S.s = fi->originalname;
        u.S.len = static_cast<uint32_t>(std::strlen(fi->originalname));
        ZBensProp(ZBPROP("E_URL"), ens, &u, 1, nullptr, nullptr);
    }
    return true;
}

// Called once per record from postprocess, early or late depending on kLateHydrogens. False makes
// the caller discard the record.
bool hydrogen_step(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) {
    switch (fi->haddmode) {
    case H_ADD_BLIND:
    case H_ADD: {
        // The base flags are 0x806, or 0x816 with kHadd816; blind addition sets 0x20 on top,
        // giving 0x826 or 0x836.
        int flags = (fi->readhint.rflags & kHadd816) ? 0x816 : 0x806;
        if (fi->haddmode == H_ADD_BLIND) flags |= 0x20;
        if (ZBaddHydrogens(ens, 0, 0, nullptr, 0, nullptr, flags, ef) < 0) {
            ZBtrace(kTraceFileio, 0, "hydrogen addition failed");
            return false;
        }
        return true;
    }
    case H_STRIP:
    case H_STRIP_ALL:
    case H_STRIP_ADDED: {
        // H_STRIP maps to mode 9, H_STRIP_ALL to 8 and H_STRIP_ADDED, the case left over, to 10.
        const int mode = fi->haddmode == H_STRIP ? 9 : fi->haddmode == H_STRIP_ALL ? 8 : 10;
        if (ZBstripHydrogens(ens, mode, ef) < 0) {
            ZBtrace(kTraceFileio, 0, "hydrogen strip failed");
            return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// Every nonzero A_RADICAL becomes 2, or A_RADICAL goes.
void radical_flags(zkit_fileinfo *fi, zkit_ens *ens) {
    const uint64_t rf = fi->readhint.rflags;
    // Purging wins when both radical flags are set, since nothing would be left to normalise.
    if (rf & kNoRadicals) {
        ZBpurgeProperty(ens, ZBPROP("A_RADICAL"), 0, nullptr);
        return;
    }
    if (!(rf & kRadicalTwo)) return;
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    // Without a valid A_RADICAL there is no slot to index, so the atoms are not touched.
    if (!ZBneedValid(ZBPROP("A_RADICAL"), major(ens), nullptr, &pac) || pac.slot < 0) return;
    for (zkit_chemobj *a = ens->a.first; a; a = a->next)
        if (a->pval[pac.slot].l) a->pval[pac.slot].l = 2;
}

// Post-processing of one record; false discards it.
bool postprocess(zkit_fileinfo *fi, zkit_ens *ens, ErrorFuncP ef) {
    const uint64_t rf = fi->readhint.rflags;
    const FileExtension *row = row_of(fi);
    const uint32_t rowflags = row ? row->flags : 0;
    radical_flags(fi, ens);
    if ((rowflags & kRowStrangeRadicals) || (rf & kStrangeRadicals))
        ZBchargeStrangeRadicals(ens, 0, ef);
    if (rf & kCombineCharges) ZBcombineCharges(ens, ef);
    if (rf & kNitrate) {
        ZBcorrectNitrate(ens, ef);
        ZBinventCounterCharges(ens, ef);
    }
    if (rf & kMultibond) ZBcorrectMultibondExcesses(ens, ef);
    // Hydrogens are handled at this point by default, before the nitro and bond corrections. With
    // kLateHydrogens the same step runs after the charges have been distributed; the two tests
    // exclude each other, so it runs once.
    if (!(rf & kLateHydrogens) && !hydrogen_step(fi, ens, ef)) return false;
    if (ZBrecodeNitro(ens, fi->readhint.nitrostyle, 0, ef) < 0) {
        ZBtrace(kTraceFileio, 0, "nitro correction failed");
        return false;
    }
    if (rf & kBondCorrections) {
        ZBsetBondsComplex(ens, nullptr, ef);
        ZBterminalLinkShift(ens, ef);
        ZBresolveFirstPeriodMultiDb(ens, ef);
    }
    (void)kRowKeepAromatic;
    ZBdistributeEnsCharge(ens, 0, ef);
    if ((rf & kLateHydrogens) && !hydrogen_step(fi, ens, ef)) return false;
    // The recoding is repeated because the bond corrections, the charge distribution and late
    // hydrogens have had a chance to change the structure since the first pass.
    if (ZBrecodeNitro(ens, fi->readhint.nitrostyle, 0, ef) < 0) {
        ZBtrace(kTraceFileio, 0, "nitro correction failed");
        return false;
    }
    if ((rowflags & kBaseWedges) || (rf & kBaseWedges)) ZBrecodeBaseAttachWedges(ens, ef);
    if ((rowflags & kImpossibleStereo) || (rf & kImpossibleStereo)) ZBremoveImpossibleStereo(ens, ef);
    if (rf & kKetonize) ZBketonize(ens, ef);
    ZBtrace(kTraceFileio, 0, "postprocessing after read OK");
    return true;
}

// Takes an unsigned char so that 0xA0 compares as 160; a plain signed char would hold a negative
// value and not match.
bool ignore_sep(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0xA0 ||
           c == ',' || c == ':' || c == ';';
}

// Splits the ignore list at separators and purges each name: "A_XY, A_XYZ;E_FILE" gives three
// purges, and runs of separators yield no empty names. It runs after the provenance is attached,
// so that can be named in the list as well.
void drop_ignored(zkit_fileinfo *fi, zkit_ens *ens) {
    const char *p = fi->readhint.ignore_list;
    if (!p) return;
    while (*p) {
        while (*p && ignore_sep(static_cast<unsigned char>(*p))) p++;
        const char *b = p;
        while (*p && !ignore_sep(static_cast<unsigned char>(*p))) p++;
        if (p > b) {
            std::string name(b, static_cast<size_t>(p - b));
            ZBpurgeProperty(ens, ZBPROP(name.c_str()), 0, nullptr);
        }
    }
}

// Discards a record's ensemble: the caller's is reset, a new one destroyed.
void discard(zkit_ens *ens, bool callers, zkit_reaction *made, ErrorFuncP ef) {
    if (made) {
        // The ensemble leaves the reaction before the reaction is destroyed, so that a caller's
        // ensemble outlives it. The argument made is meant for a reaction that came up during this
        // read; a reaction handed in by the caller must not be passed.
        if (ens && reaction_of(ens) == made) ZBremoveEnsFromReaction(ens, ef, 1);
        ZBdestroyReaction(made, ef);
    }
    if (!ens) return;
    if (callers)
        ZBresetEns(ens, 0, 1, ef);
    else
        ZBdestroyEns(ens, ef);
}

// The file is placed at the next record number (a stream moved by someone
// else continues at the right record); a file read through an index takes
// the next selected record.
bool synchronize(zkit_fileinfo *fi, ErrorFuncP ef) {
    // In the middle of a reaction, when one ensemble is read and the second is due, the stream
    // already stands where the product starts. Repositioning, or taking the next index entry,
    // would lose that place.
    const bool second_half = fi->readhint.readscope == READ_REACTION && fi->status.eor <= EOR_ENS &&
                             fi->status.eor != EOR_NOT;
    if (second_half) return true;
    FileIndex &idx = fi->indexinfo;
    if (idx.nreadidx > 0 && idx.recnos) {
        // The index position counts from 1. With recnos {5, 9} and rc 2, record 9 is chosen and rc
        // becomes 3, so the next call reports the end.
        if (idx.rc < 1) idx.rc = 1;
        if (idx.rc > idx.nreadidx) {
            fi->status.eof = 1;
            fi->status.eor = EOR_DATASET;
            ZBerror(ef, kErrEOF, "index");
            return false;
        }
        const unsigned long recno = idx.recnos[idx.rc - 1];
        // Advanced before positioning, so a record that cannot be reached is not tried again on
        // the next read.
        idx.rc++;
        if (!ZBpositionFile(fi, recno, ef)) {
            // A selected record the data file does not have (or cannot
            // reach) fails this read alone: the next read takes the next
            // selected record, and the end is the end of the index.
            fi->status.eof = 0;
            fi->status.error = 1;
            ZBerror(ef, kErrBadRecno, static_cast<long>(recno));
            return false;
        }
        return true;
    }
    return ZBpositionFile(fi, fi->status.rc, ef) != 0;
}

// A zeroed flock with start and length 0 covers the whole file. Asking for a read lock finds just
// the locks that conflict with reading, which are write locks of other processes. If the query
// fails the file counts as unlocked.
bool locked_by_other(zkit_fileinfo *fi) {
    if (!fi->fp) return false;
    const int fd = fileno(fi->fp);
    if (fd < 0) return false;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK && fl.l_pid != getpid();
}

// One record into *ensp; see ZBnextRecord.
int read_one(zkit_fileinfo *fi, zkit_control *list, zkit_reaction *reaction, ErrorFuncP ef,
             zkit_ens **ensp) {
    // Remembered because the failure paths must tell a caller's ensemble, which is reset and
    // handed back, from one created here, which is destroyed.
    zkit_ens *callers = *ensp;
    // One round handles one record. The loop is repeated solely for dropped empty records; the
    // other outcomes return.
    for (;;) {
        // Clears earlier errors, so that an error found after a failed read hook can be taken as
        // raised by this round.
        ZBresetError(-1);
        const FileExtension *row = row_of(fi);
        const uint32_t rowflags = row ? row->flags : 0;
        if ((rowflags & kRowLock) && fi->status.rc == 2 && locked_by_other(fi)) {
            ZBerror(ef, kErrLocked);
            return 0;
        }
        if (!synchronize(fi, ef)) {
            if (callers) ZBresetEns(callers, 0, 1, ef);
            *ensp = callers;
            return 0;
        }
        if (fi->flags & FI_VRECORDS) {
            // A negative result means the edited register leaves this record to the normal path; 0
            // and above is the final answer.
            const int v = zbfile::read_virtual(fi, list, reaction, ef, ensp);
            if (v >= 0) return v;
        }
        fi->status.eof = 0;
        if (fi->errorprop) {
            ZBcontextFree(fi->errorprop, fi->mfp ? fi->mfp->context : nullptr);
            fi->errorprop = nullptr;
        }
        // Taken before the read hook moves the counters. They give the line and number for the
        // provenance and error 42, and show afterwards whether the hook got past the record.
        const long lc0 = fi->status.lc;
        const unsigned long rc0 = fi->status.rc;
        auto read = hook<zbrec::ReadHook>(fi, FILEHOOK_READ);
        if (!read) {
            ZBerror(ef, kErrNotPossible, "reading", zbrec::row_name(fi));
            return 0;
        }
        // The last read stopped inside a record, so the rest of it is skipped first; otherwise the
        // hook would start in the middle of the text.
        if (fi->status.eor == EOR_NOT) {
            ZBtrace(kTraceFileio, 0, "resynching from premature EOF");
            if (!ZBskipFile(fi, ef, 0, nullptr)) return 0;
        }
        int switched = 0;
        if (!ZBfileEOFCheck(fi, 1, ef, &switched)) {
            if (callers) ZBresetEns(callers, 0, 1, ef);
            *ensp = callers;
            return 0;
        }
        const bool rscope = fi->readhint.readscope == READ_REACTION;
        zkit_ens *ens = callers;
        if (ens) {
            // With kKeepContents the new record is added to what the caller's ensemble already
            // holds.
            if (!(fi->readhint.rflags & kKeepContents)) ZBresetEns(ens, 0, rscope ? 1 : 0, ef);
        } else {
            ens = ZBcreateEns((fi->readhint.rflags & kNoHandles) ? 0 : 1, fi->readhint.rcontext, ef);
            if (!ens) return 0;
            if (list) {
                void *owner = list->father;
                // The list may belong to an object other threads use, so its owner is locked while
                // the ensemble is appended. If appending fails nobody else holds the new ensemble,
                // and it is destroyed at once.
                if (owner) ZBmajorObjMutexLock(owner);
                const int ok = ZBappendChemobjList(list, reinterpret_cast<zkit_chemobj *>(ens), 0, ef);
                if (owner) ZBmajorObjMutexUnlock(owner);
                if (!ok) {
                    ZBdestroyEns(ens, ef);
                    return 0;
                }
            }
        }
        zkit_reaction *made = nullptr;
        // For formats that keep reactant and product in two records the ensemble is linked before
        // it is read. The given reaction is used if there is one, as in the nested call for the
        // product; otherwise a new one is made and remembered in made for cleanup.
        if (rscope && (rowflags & kRowReactionPairs) && !reaction_of(ens)) {
            if (reaction) {
                if (!ZBlinkEnsToReaction(ens, &reaction->x, reaction->context, ef)) {
                    discard(ens, ens == callers, nullptr, ef);
                    return 0;
                }
            } else {
                if (!ZBlinkEnsToReaction(ens, nullptr, ens->context, ef)) {
                    discard(ens, ens == callers, nullptr, ef);
                    return 0;
                }
                made = reaction_of(ens);
            }
        }
        if (!read(fi, ens, ef)) {
            if (tracing())
                ZBtrace(kTraceFileio, 0, "record input failed for format %d on line %ld", fi->fmt,
                        fi->status.lc);
            // A reaction that came up without being given by the caller, and that holds no other
            // ensemble, is removed together with this one.
            if (!made && rscope && !reaction && reaction_of(ens) && reaction_of(ens)->nens <= 1)
                made = reaction_of(ens);
            discard(ens, ens == callers, made, ef);
            *ensp = callers;
            // End of input with the record number unchanged means there was no further record.
            // That is the end of the data set and not a damaged record, so status.error is not
            // set.
            if (fi->status.eof && fi->status.rc == rc0) {
                if (ZBgetLastErrorPtr(0, nullptr) == 0) ZBerror(ef, kErrEOF, "read function");
                fi->status.eor = EOR_DATASET;
                return 0;
            }
            // If the hook got past the record, or reached the boundary the read scope asks for,
            // the file already stands at the next record and its place is registered. Otherwise
            // the rest of the broken record is skipped.
            if (fi->status.rc > rc0 || fi->status.eor >= fi->readhint.readscope)
                ZBregisterFile(fi, ef);
            else
                ZBskipFile(fi, ef, 0, nullptr);
            fi->status.error = 1;
            return 0;
        }
        ZBtrace(kTraceFileio, 0, "read successful");
        bool ok = decode_text_structure(fi, ens, ef);
        if (ok) {
            set_subtype(fi, ens);
            // A record read at ensemble scope or wider ends at least an ensemble, whatever smaller
            // unit the hook reported.
            if (fi->readhint.readscope >= READ_ENS && fi->status.eor < EOR_ENS) fi->status.eor = EOR_ENS;
            // With more of a reaction possibly to come, registering waits: the place reached now
            // lies between reactant and product and is not the start of a record to the caller.
            const bool defer = (fi->readhint.readscope == READ_REACTION ||
                                fi->readhint.readscope == READ_AUTO) &&
                               fi->status.eor < EOR_REACTION;
            if (!defer) ZBregisterFile(fi, ef);
        }
        if (ok && (fi->readhint.rflags & kDropEmpty) && !has_atoms(ens)) {
            // Dropped: the next record is read in the next round of the loop.
            discard(ens, ens == callers, made, ef);
            continue;
        }
        ok = ok && postprocess(fi, ens, ef);
        if (ok && !(fi->readhint.rflags & kNoProvenance))
            ok = attach_provenance(fi, ens, rc0, lc0, ef);
        if (!ok) {
            ZBerror(ef, kErrSyntax, lc0 + 1, static_cast<long>(rc0));
            discard(ens, ens == callers, made, ef);
            *ensp = callers;
            fi->status.error = 1;
            return 0;
        }
        // Reactant and product from two records.
        if (rscope && (rowflags & kRowReactionPairs) && fi->status.eor < EOR_REACTION) {
            zkit_reaction *rx = reaction_of(ens);
            // Holds for the first ensemble of a pair. In the nested call the reaction already has
            // two members, so the condition fails and the recursion stops one level deep.
            if (rx && (!reaction || rx->nens == 1)) {
                PropValue role = pv_null;
                role.l = 1;
                if (fi->fmt != FILE_ZBIN) ZBensProp(ZBPROP("E_REACTION_ROLE"), ens, &role, 1, ef, nullptr);
                ZBtrace(kTraceFileio, 0, "starting input of reaction products");
                zkit_ens *product = nullptr;
                // No list is passed, so the product is reachable through the reaction alone. Since
                // eor says an ensemble has ended, synchronize leaves the stream where it is.
                const int got = read_one(fi, nullptr, rx, ef, &product);
                if (!got || !product) {
                    // A reaction without its product is not delivered; the reactant goes as well.
                    discard(ens, ens == callers, made, ef);
                    *ensp = callers == ens ? callers : nullptr;
                    return 0;
                }
                // Set before registering, so that the register entry for the next record carries
                // the reaction boundary.
                fi->status.eor = EOR_REACTION;
                role.l = 2;
                if (fi->fmt != FILE_ZBIN)
                    ZBensProp(ZBPROP("E_REACTION_ROLE"), product, &role, 1, ef, nullptr);
                ZBsetChemobjListPropsValid(&rx->x);
                ZBtrace(kTraceFileio, 0, "reaction input completed");
                ZBregisterFile(fi, ef);
            }
        } else if (fi->status.eor >= EOR_REACTION && reaction && reaction->nens == 1 &&
                   reaction_of(ens) == reaction) {
            PropAccess rp;
            // Reached when the hook itself reported a complete reaction but just one ensemble was
            // read into the caller's reaction. A role the record brought along is kept.
            if (!ZBneedValid(ZBPROP("E_REACTION_ROLE"), major(ens), nullptr, &rp) && fi->fmt != FILE_ZBIN) {
                PropValue role = pv_null;
                role.l = 8;
                ZBensProp(ZBPROP("E_REACTION_ROLE"), ens, &role, 1, ef, nullptr);
            }
            ZBtrace(kTraceFileio, 0, "reaction input completed");
        }
        *ensp = ens;
        drop_ignored(fi, ens);
        if (fi->readhint.filter) {
            // Record filters are evaluated by the search layer, which this
            // build does not have yet.
            discard(ens, ens == callers, nullptr, ef);
            *ensp = callers;
            ZBerror(ef, kErrNotImplemented);
            return 0;
        }
        return 1;
    }
}

}  // namespace

extern "C" {

// Returns the file while input remains and null at the end. The sources are asked in the order in
// which they hold unread data, so a test must not look at the stream while a buffer in front of it
// still has bytes.
zkit_fileinfo *ZBfileEOFCheck(zkit_fileinfo *fi, int mark, ErrorFuncP ef, int *switched) {
    if (switched) *switched = 0;
    if (!fi) return nullptr;
    if (zbfile::is_set_master(fi)) return zbfile::set_eof_check(fi, mark, ef, switched);
    const FileExtension *row = row_of(fi);
    const uint32_t rowflags = row ? row->flags : 0;
    const bool binary = (rowflags & kRowBinary) != 0;
    const char *report = nullptr;
    // Formats without an end test and raw reads go on to the read hook, which has to find the end
    // itself.
    if ((rowflags & kRowNoEOFTest) || (fi->readhint.rflags & kRaw)) {
        ZBtrace(kTraceFileio, 0, "EOF check passed");
        return fi;
    }
    // True while the look-ahead buffer holds bytes that were taken from the file but not yet
    // delivered.
    const bool ahead = fi->ahead_rptr && fi->ahead_rptr < fi->ahead_wptr;
    if (zbbin::is_record_stream(fi->xdr) && fi->xdr->x_op == XDR_DECODE) {
        // The record stream holds input of its own: it alone can tell.
        if (!zbbin::record_begun(fi->xdr) && !zbbin::input_follows(fi->xdr)) report = "xdr";
    } else if (fi->mapaddr && !ahead && fi->nunget == 0) {
        // The mapped pointer may stand one past the last byte, so the bounds test has to come
        // before the byte is looked at. In text formats the byte 0x1A ends the input as well.
        if (fi->mapptr >= fi->mapaddr + fi->maplen ||
            (!binary && *fi->mapptr == 0x1A))
            report = "mmap check";
    } else if (!ahead) {
        if (fi->nunget > 0) {
            // pending push-back: more input
        } else if ((rowflags & kRowRegisterEnd) || (fi->flags & FI_SIDECAR)) {
            // The last register entry marks the end of the data and not a record: with 5 known
            // positions, record 4 can be read and rc 5 is the end.
            if (fi->status.rc >= fi->npositions_known) report = "fp io";
        } else {
            // Peeks by reading one character and pushing it back. A 0x1A is pushed back too, so a
            // repeated test gives the same answer.
            const int c = ZBgetFileChar(fi, 0);
            if (c == EOF || (!binary && c == 0x1A)) {
                report = "fp io";
                if (c != EOF) ZBungetFileChar(fi, fi->fp, c);
            } else {
                ZBungetFileChar(fi, fi->fp, c);
            }
        }
    } else if (fi->nunget == 0 && !binary && *fi->ahead_rptr == 0x1A) {
        // The rest of the buffer behind a 0x1A is dropped, and the next character from the file
        // decides whether more input follows.
        fi->ahead_rptr = fi->ahead_wptr = fi->ahead_buf;
        const int c = ZBgetFileChar(fi, 0);
        if (c == EOF || c == 0x1A)
            report = "ahead char";
        else
            ZBungetFileChar(fi, fi->fp, c);
    }
    if (!report) {
        ZBtrace(kTraceFileio, 0, "EOF check passed");
        return fi;
    }
    // With mark 0 the end is reported without changing the end state of the file, so a caller can
    // test ahead of time.
    if (mark) {
        fi->status.eof = 1;
        fi->status.eor = EOR_DATASET;
    }
    if (zbfile::compressed_input_failed(fi)) {
        // Compressed data that end early or are corrupt: the records
        // read are not all there were.
        fi->status.error = 1;
        ZBerror(ef, kErrReadError, fi->status.lc, static_cast<long>(fi->status.rc));
        return nullptr;
    }
    ZBerror(ef, kErrEOF, report);
    return nullptr;
}

// Returns 1 with the ensemble in *ens, or 0 with an error. An ensemble already in *ens is filled
// instead of a new one, and after a failure it stays with the caller.
int ZBnextRecord(zkit_fileinfo *fi, zkit_control *list, zkit_reaction *reaction, ErrorFuncP ef,
                 zkit_ens **ens) {
    zkit_ens *dummy = nullptr;
    if (!ens) ens = &dummy;
    if (!fi) {
        *ens = nullptr;
        return 0;
    }
    if (tracing())
        ZBtrace(kTraceFileio, 0, "read next record from file `%s'", zbfile::shown_name(fi->name).c_str());
    // A set of files finds its current member by itself and has its own reading path, so read_one
    // deals with single files.
    if (zbfile::is_set_master(fi)) return zbfile::set_next_record(fi, list, reaction, ef, ens);
    return read_one(fi, list, reaction, ef, ens);
}

}  // extern "C"
