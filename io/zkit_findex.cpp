// Index files and the output functions format modules share.  An index
// file is a text file selecting records of a data file: "N name" on its
// first data line, then one record number a line.  The line and word
// writers apply the record's end-of-line text; a record without stream
// collects its output in memory, at most 16,777,215 bytes of it.
#include "io/zkit_file_int.h"
#include "io/zkit_frecord_int.h"

#include "runtime/zkit_global_int.h"
#include "zorbek.h"
#include "runtime/zkit_entry_int.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

// The bound counts text bytes without the closing NUL: 16,777,215 plus one is 16,777,216, a size
// that doubling from 256 reaches exactly.
constexpr size_t kMaxMemoryOutput = 16777215;

namespace {

constexpr int kErrEOF = 26;
constexpr int kErrReadError = 29;
constexpr int kErrNotWritable = 40;
constexpr int kBlock = 4096;

// The line with every CR LF, lone CR and lone LF replaced by eol.
std::string with_eol(const char *line, const char *eol) {
    std::string out;
    if (!eol) return line;
    for (const char *p = line; *p; p++) {
        if (*p == '\r') {
            // Looking one byte ahead stays inside the text, since a CR at its end is followed by
            // the NUL.
            if (p[1] == '\n') p++;
            out += eol;
        } else if (*p == '\n') {
            out += eol;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

}  // namespace

// Appends to the memory output; the output stays as it was when the text
// would pass the largest byte count a memory output can hold.
bool zbfile::append_memory(zkit_fileinfo *fi, const char *s, size_t n, ErrorFuncP ef) {
    // An allocation of 0 with a text present means the buffer was not allocated here, so its
    // length is measured instead of taken from stringoutlen.
    if (fi->stringout && fi->stringoutalloc == 0) fi->stringoutlen = std::strlen(fi->stringout);
    const size_t have = fi->stringout ? fi->stringoutlen : 0;
    // Comparing n with the space left, rather than have + n with the limit, keeps a huge n from
    // wrapping around.
    if (n > kMaxMemoryOutput - have) return ZBerror(ef, 1), false;
    if (!fi->stringout || fi->stringoutalloc == 0 || have + n + 1 > fi->stringoutalloc) {
        // Doubling keeps repeated short appends cheap. With 250 bytes held and 10 more to come,
        // 261 are needed, so a buffer of 256 grows to 512.
        size_t alloc = fi->stringoutalloc < 256 ? 256 : fi->stringoutalloc;
        while (alloc < have + n + 1) alloc *= 2;
        ContextP ctx = fi->mfp ? fi->mfp->context : nullptr;
        // A text with allocation 0 is not handed to the reallocator; its bytes are copied into the
        // new buffer below.
        char *old = fi->stringoutalloc ? fi->stringout : nullptr;
        char *p = static_cast<char *>(ZBcontextRealloc(old, alloc, ctx));
        // The record's pointer, length and allocation are replaced only after this test, so a
        // failed allocation leaves the earlier output usable.
        if (!p) return ZBerror(ef, 1), false;
        if (!old && fi->stringout) std::memcpy(p, fi->stringout, have);
        fi->stringout = p;
        fi->stringoutalloc = alloc;
    }
    std::memcpy(fi->stringout + have, s, n);
    fi->stringoutlen = have + n;
    fi->stringout[fi->stringoutlen] = 0;
    return true;
}

using zbfile::append_memory;

extern "C" {

// Counts one line per successful call, however many breaks the text holds, and adds no line end of
// its own. The catch clause keeps exceptions from the string work from leaving a function with C
// linkage.
int ZBwriteFileLine(const char *line, zkit_fileinfo *fi, int flush, ErrorFuncP ef) try {
    if (!fi) return 0;
    const std::string text = with_eol(line ? line : "", fi->writehint.eolchars);
    if (fi->fp) {
        // (a pipe or socket whose reader has gone fails the line, not the
        // process)
        const zb_quiet_pipe quiet(zbfile::item_may_signal(fi, text.size(), flush != 0), fi->fp);
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), fi->fp) != text.size()) return 0;
        // (a flush the stream cannot pass on, a full disk or a peer gone,
        // fails the line as a write would)
        if (flush && std::fflush(fi->fp) != 0) return 0;
    } else if (!append_memory(fi, text.data(), text.size(), ef)) {
        return 0;
    }
    fi->status.lc++;
    return 1;
} catch (...) {
    zkit::report_exception("ZBwriteFileLine", ef);
    return 0;
}

// Works on streams only: a record collecting in memory is refused with an error. The word is
// followed by the end-of-line text or by one blank, and only the former advances the line count.
int ZBwriteFileWord(const char *word, zkit_fileinfo *fi, int endline, int, ErrorFuncP ef) {
    if (!fi) return 0;
    if (!fi->fp) return ZBerror(ef, kErrNotWritable, zbfile::shown_name(fi->name).c_str()), 0;
    const char *eol = fi->writehint.eolchars ? fi->writehint.eolchars : "\n";
    // The size announced includes the separator: "C" with a CR LF line end makes 3 bytes, with a
    // blank 2.
    const zb_quiet_pipe quiet(
        zbfile::item_may_signal(fi, (word ? std::strlen(word) : 0) + (endline ? std::strlen(eol) : 1)), fi->fp);
    std::fputs(word ? word : "", fi->fp);
    if (endline) {
        std::fputs(eol, fi->fp);
        fi->status.lc++;
    } else {
        std::fputc(' ', fi->fp);
    }
    return 1;
}

// Writes the entry for the file record the object was read from, as told by its E_FILE property. A
// reaction is represented by its first ensemble; a reaction without one, or an object of another
// class, gives 0.
int ZBwriteIndexFile(zkit_fileinfo *fi, void *object, ErrorFuncP ef) {
    if (!fi || !object) return 0;
    auto *o = static_cast<zkit_chemobj *>(object);
    const zkit_objclassdesc *cls = o->control ? o->control->typedata : nullptr;
    zkit_ens *ens = nullptr;
    if (cls && cls->pobjclass == P_REACTION) {
        auto *rx = static_cast<zkit_reaction *>(object);
        ens = rx->nens ? rx->e[0] : nullptr;
    } else if (cls && cls->pobjclass == P_ENS) {
        ens = static_cast<zkit_ens *>(object);
    }
    if (!ens) return 0;
    PropAccess pac;
    ZBinitPac(&pac, ef);
    if (!ZBneed(ZBPROP("E_FILE"), reinterpret_cast<zkit_majorobj *>(ens), 0, ef, &pac) || pac.slot < 0)
        return 0;
    const PropValue &cell = reinterpret_cast<zkit_chemobj *>(ens)->pval[pac.slot];
    // The fields are looked up by name, so their order within the compound property does not
    // matter.
    const int64_t iname = ZBgetNamedCompoundFieldIndex(pac.ps, "name");
    const int64_t ifrec = ZBgetNamedCompoundFieldIndex(pac.ps, "frec");
    if (iname < 0 || ifrec < 0 || !cell.c.fields) return 0;
    const long frec = cell.c.fields[ifrec].l;
    const char *name = cell.c.fields[iname].S.s;
    // A record count above 1 rules out the header line. For a normal file a count of 1 is not
    // enough, because a file opened for appending may already hold entries, so the output must
    // also be at offset 0 or empty. Other file classes go by the count alone.
    bool first = fi->status.rc <= 1;
    if (first && fi->fileclass == FILECLASS_NORMAL) {
        if (fi->fp) {
            std::fflush(fi->fp);
            first = ftello(fi->fp) == 0;
        } else {
            first = fi->stringoutlen == 0;
        }
    }
    int ok;
    if (first) {
        if (!name || !*name) name = "(unknown)";
        // Nine characters are compared but eight skipped, which keeps the slash:
        // "/tmp_mnt/home/a.sdf" becomes "/home/a.sdf".
        if (std::strncmp(name, "/tmp_mnt/", 9) == 0) name += 8;
        ok = ZBoutputMultiLine(fi, 0, "%ld %s", frec, name);
    } else {
        ok = ZBoutputMultiLine(fi, 0, "%ld", frec);
    }
    if (!ok) return 0;
    fi->status.rc++;
    return 1;
}

// Treats everything up to the end of the input as one record, which needs at least one line.
// Without an output record the input is merely skipped.
int ZBgenericSingleRecordFileFormatCopy(zkit_fileinfo *fi, ErrorFuncP ef, int report,
                                        zkit_fileinfo *out) try {
    if (!fi) return 0;
    long lines = 0;
    bool writing = out != nullptr;
    int len = 0;
    while (char *l = ZBgetFileLine(&len, fi)) {
        lines++;
        if (writing) {
            std::string s(l, static_cast<size_t>(len));
            // A failed write stops further writing but not the reading, so the input is still
            // consumed to its end.
            if (!ZBwriteFileLine(s.c_str(), out, 0, ef)) writing = false;
        }
    }
    // Reaching the end of the file is the regular end of the record here, so the error state is
    // cleared.
    if (fi->status.eof && lines > 0) {
        fi->status.rc++;
        if (out) out->status.rc++;
        fi->status.error = 0;
        fi->status.eor = EOR_DATASET;
        return 1;
    }
    if (report) {
        if (fi->status.eof)
            ZBerror(ef, kErrEOF, "copy function");
        else {
            ZBerror(ef, kErrReadError, fi->status.lc, static_cast<long>(fi->status.rc));
            fi->status.error = 1;
        }
    }
    return 0;
} catch (...) {
    zkit::report_exception("ZBgenericSingleRecordFileFormatCopy", ef);
    return 0;
}

// Copies blocks until one comes back short. An input of 10,000 bytes arrives as 4096, 4096 and
// 1808; one of 8192 needs a third, empty read to end the loop.
int ZBgenericBinarySingleRecordFileFormatCopy(zkit_fileinfo *fi, ErrorFuncP ef, int report,
                                              zkit_fileinfo *out) {
    if (!fi) return 0;
    size_t total = 0;
    for (;;) {
        int len = 0;
        char *b = ZBgetFileBytes(&len, kBlock, nullptr, fi);
        if (!b || len <= 0) break;
        total += static_cast<size_t>(len);
        if (out) {
            if (out->fp) {
                const zb_quiet_pipe quiet(zbfile::item_may_signal(out, static_cast<size_t>(len)), out->fp);
                std::fwrite(b, 1, static_cast<size_t>(len), out->fp);
            }
            else
                append_memory(out, b, static_cast<size_t>(len), ef);
        }
        if (len < kBlock) break;
    }
    // The end state is set even when nothing was read; the record counter moves only if there were
    // bytes.
    fi->status.eof = 1;
    fi->status.error = 0;
    fi->status.eor = EOR_DATASET;
    if (total) {
        fi->status.rc++;
        return 1;
    }
    if (report) ZBerror(ef, kErrEOF, "binary copy function");
    return 0;
}

// All bits of both masks must be present in the format's row. A mask of 0 asks for nothing and so
// matches, but a record without a row fails regardless.
int ZBcheckFileCapability(zkit_fileinfo *fi, unsigned int mask1, unsigned int mask2) {
    const FileExtension *row = zbrec::row_of(fi);
    if (!row) return 0;
    return (row->flags & mask1) == mask1 && (row->flags2 & mask2) == mask2 ? 1 : 0;
}

// Returns the record's own buffer, not a copy. A later append may move it, so the pointer should
// not be kept across writes.
char *ZBgetDirectRecordImage(zkit_fileinfo *fi, int *len) {
    if (len) *len = 0;
    if (!fi || !fi->stringout) return nullptr;
    const size_t n = fi->stringoutalloc ? fi->stringoutlen : std::strlen(fi->stringout);
    if (len) *len = static_cast<int>(n);
    return fi->stringout;
}

// Recognises an index by its first data line and then fills fi->indexinfo from it. Each test on
// the line comes before the read-ahead is dropped, so a file refused by them can still be tried as
// another format.
int ZBcheckIndexFile(zkit_fileinfo *fi) try {
    if (!fi) return 0;
    int len = 0;
    char *l = ZBgetFileCheckLine(&len, fi);
    if (!l) return 0;
    std::string first(l, static_cast<size_t>(len > 0 ? len : 0));
    if (first.find('|') != std::string::npos) return 0;
    long n1 = 0, n2 = 0;
    char word[4096];
    // A line shorter than the word buffer cannot overrun it, and the width 4095 in the scan leaves
    // room for the NUL.
    if (first.size() >= sizeof word) return 0;
    // The third conversion exists to fail: "12 /data/a.sdf" yields 2 items, whereas "12 a.sdf 5"
    // yields 3 and is refused.
    const int items = std::sscanf(first.c_str(), "%ld%4095s%ld", &n1, word, &n2);
    if (items != 2) return 0;
    const std::string name(word);
    // A bare word as in "12 atoms" is no file name here; a slash or a dot is required before the
    // file system is asked.
    if (name[0] != '/' && name.find('/') == std::string::npos && name.find('.') == std::string::npos)
        return 0;
    if (ZBaccess(name.c_str(), R_OK) != 0) return 0;
    // The read-ahead buffer is given up: the index is read from that line and
    // the rest of the stream.
    if (fi->ahead_buf) fi->ahead_rptr = fi->ahead_wptr = fi->ahead_buf;
    // The first line has already been taken from the stream, so it is passed along as text.
    FileIndex *fx = ZBreadIndexInfo(first.c_str(), fi->fp, nullptr, fi->name);
    if (!fx) return 0;
    ContextP ctx = zbfile::record_context(fi);
    FileIndex &ri = fi->indexinfo;
    // The result is copied into the record's own context, and the previous index data are released
    // first. Clearing the structure afterwards keeps stale pointers out of the failure path.
    ZBcontextFree(ri.recnos, ctx);
    ZBcontextFree(ri.reffile, ctx);
    ZBcontextFree(ri.idxfile, ctx);
    ri = FileIndex{};
    ri.recnos = static_cast<unsigned long *>(
        ZBcontextMalloc(sizeof(unsigned long) * static_cast<size_t>(fx->nalloc), ctx));
    ri.reffile = ZBdupString(fx->reffile, ctx);
    ri.idxfile = fx->idxfile ? ZBdupString(fx->idxfile, ctx) : nullptr;
    // The index file name is optional: a null copy counts as failure only if there was a name to
    // copy.
    const bool ok = ri.recnos && ri.reffile && (ri.idxfile || !fx->idxfile);
    if (ok) {
        std::memcpy(ri.recnos, fx->recnos, sizeof(unsigned long) * static_cast<size_t>(fx->nreadidx));
        ri.nalloc = fx->nalloc;
        ri.nreadidx = fx->nreadidx;
        ri.rc = fx->rc;
        ri.reffilefmt = fx->reffilefmt;
    } else {
        // After a partial failure the index data are emptied, so nreadidx stays 0 and the record
        // does not pass for an index.
        ZBcontextFree(ri.recnos, ctx);
        ZBcontextFree(ri.reffile, ctx);
        ZBcontextFree(ri.idxfile, ctx);
        ri = FileIndex{};
    }
    ZBfreeIndexInfo(fx);
    return ok ? 1 : 0;
} catch (...) {
    zkit::report_exception("ZBcheckIndexFile", nullptr);
    return 0;
}

}  // extern "C"
