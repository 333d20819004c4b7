// Passing over one molfile or SD record without building a structure, line
// by line, optionally copying every consumed line to another file.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/zkit_global_int.h"
#include "io/zkit_file_int.h"
#include "formats/zkit_mdl_int.h"
#include "runtime/zkit_entry_int.h"

using namespace zkmdl;

namespace {

// The three codes passed to ZBerror() in this file: end of input without a record, a line that
// cannot be read or parsed, and a failed write to the copy.
constexpr int kErrEOF = 26, kErrRead = 29, kErrWrite = 39;

bool lazy_eq(const char *a, const char *b) { return strlazycmp(a, b) == 0; }

// One object passes over one record. run() reads line by line and copies as it goes; the private
// helpers take over once a structure block has ended and decide whether the record goes on. A
// helper answers kGoOn to continue the loop in run(); 0 or 1 is handed straight back to the
// caller.
class Skip {
  public:
    // A status of EOR_NOT means that an earlier read stopped inside a record. Line numbers then
    // say nothing about the position, so interrupted_ makes run() look for closing lines instead
    // of counting.
    Skip(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copyto)
        : fi_(fi), ef_(ef), report_(report != 0), copyto_(copyto),
          strict_((fi->readhint.rflags & kReadStrict) != 0), interrupted_(fi->status.eor == EOR_NOT) {}
    int run();

  private:
    // Must differ from 0 and 1, the results of end() and end_of_input(), because the helpers
    // return all of them through one int.
    enum { kGoOn = -1 };
    zkit_fileinfo *fi_;
    ErrorFuncP ef_;
    bool report_;
    zkit_fileinfo *copyto_;
    bool strict_, interrupted_;
    // Goes false at the first failed write, so that one bad copy gives one message and not one per
    // remaining line.
    bool copying_ = true;
    // n_ is a position in the record's layout and not a plain count of lines: run() and
    // end_of_block() set it back at the "$" lines so that the counts line is met as number 4.
    int n_ = 0, lines_ = 0;
    bool nonblank_ = false;
    // data_ means that only "$$$$" or the end of the input can close the record. counts_ means
    // that the counts line was read and the end is to be found by its closing line, not by
    // counting.
    bool data_ = false, counts_ = false, v3000_ = false, inmol_ = false, inblock_ = false,
         afterrgp_ = false;
    int na_ = 0, nb_ = 0, nl_ = 0, nt_ = 0, np_ = 0;
    // An own copy of the current line, which copy() and push_back() use after it was read. A
    // pointer from l() is good until the next call of next().
    std::string cur_;

    // False stands for the end of the input as well as for a read error; end_of_input() tells them
    // apart by status.eof. On false, cur_ still holds the line before.
    bool next() {
        int len = 0;
        char *l = ZBgetFileLine(&len, fi_);
        if (!l) return false;
        cur_.assign(l, static_cast<size_t>(len));
        lines_++;
        if (!is_blank(cur_.c_str())) nonblank_ = true;
        return true;
    }
    // In strict mode a blank line is returned like any other, because there it counts as content.
    // Otherwise blank lines are passed over, but still copied, so the copy keeps them.
    bool next_nonblank() {
        for (;;) {
            if (!next()) return false;
            if (strict_ || !is_blank(cur_.c_str())) return true;
            copy();
        }
    }
    const char *l() const { return cur_.c_str(); }
    void copy() {
        if (!copyto_ || !copying_) return;
        // The record separator is left out of a copy whose write hint asks for no end line; the
        // source is still read past it.
        if (starts(l(), "$$$$") && copyto_->writehint.write_end == WRITE_NO_END) return;
        if (!ZBwriteFileLine(l(), copyto_, 0, nullptr)) {
            // The skip still passes the record; the copy is marked failed.
            copying_ = false;
            copyto_->status.error = 1;
            if (report_)
                ZBerror(ef_, kErrWrite, copyto_->status.lc, static_cast<long>(copyto_->status.rc));
        }
    }
    // Hands the line to the next read. Callers do this before copy(), since a line copied and then
    // pushed back would land in the copy a second time.
    void push_back() { ZBpushFileLine(l(), fi_, ef_, -1); }
    // The one way to finish with success. The copy's record count moves along even after a failed
    // write, which stays visible through its status.error.
    int end(EorType e) {
        fi_->status.rc++;
        fi_->status.error = 0;
        fi_->status.eor = e;
        if (copyto_) copyto_->status.rc++;
        return 1;
    }
    int end_of_input() {
        // Blank lines at the end of the input are no record (also several
        // of them: a file ending in empty lines gains no phantom record).
        int n = n_;
        // With nothing but blank lines read, say three, n_ is 3 but n becomes 0, so the call fails
        // with the end of the input instead of reporting a record.
        if (!nonblank_) n = 0;
        if (fi_->status.eof && n > 0) return end(EOR_ENS);
        if (report_) {
            if (fi_->status.eof) {
                ZBerror(ef_, kErrEOF, "skip function");
            } else {
                ZBerror(ef_, kErrRead, fi_->status.lc, static_cast<long>(fi_->status.rc) - 1);
                fi_->status.error = 1;
            }
        }
        return 0;
    }
    // Number of the last line of a block whose counts line gives its full length. Three header
    // lines and the counts line make the 4, and an stext entry takes two lines: 5 atoms, 4 bonds,
    // 0 lists, 1 stext and 2 property lines give 5 + 4 + 0 + 2 + 2 + 4 = 17.
    int expected() const { return na_ + nb_ + nl_ + 2 * nt_ + np_ + 4; }
    bool read_counts();
    int end_of_block();
    int counted_block_end();
    int closing_read();
    // The "$END CTAB" line of an open block, copied; false when the input
    // ends before it or another line stands there.
    bool close_block() {
        if (!inblock_) return true;
        if (!next()) return false;
        copy();
        if (!starts_nocase(l(), "$END CTAB")) return false;
        inblock_ = false;
        return true;
    }
    // A "$RGP" line and the one after it, copied: a group's structures follow.
    int open_group() {
        copy();
        if (!next()) return end_of_input();
        copy();
        // Lets end_of_block() and counted_block_end() accept a "$END RGP" line after the group's
        // structure.
        afterrgp_ = true;
        return kGoOn;
    }
    // The line after a structure and its data: "$$$$" ends the record and
    // is copied; another line is left for the next record.
    int record_end() {
        if (starts(l(), "$$$$")) copy();
        else push_back();
        return end(EOR_ENS);
    }
    // A data header line, copied: the data items of the record follow.
    int data_header() {
        copy();
        data_ = true;
        return kGoOn;
    }
};

// The counts line has fixed columns of three characters, which may touch, so fields are cut by
// position and not at blanks. Fields 0, 3, 6, 15 and 30 hold atoms, bonds, lists, stext entries
// and property lines; with "999" in the last one np_ becomes 999.
bool Skip::read_counts() {
    const char *s = l();
    return ZBparseUnsignedInt(s, 0, 3, &na_) && ZBparseUnsignedInt(s, 3, 3, &nb_) &&
           ZBparseUnsignedInt(s, 6, 3, &nl_) && ZBparseUnsignedInt(s, 15, 3, &nt_) &&
           ZBparseUnsignedInt(s, 30, 3, &np_);
}

// Called with the closing line of a structure already copied, when the end was found by that line.
// It reads on until something shows whether the record continues with another structure or data
// items, or is over. The tests run from the inner to the outer closing line, as they are nested in
// the file.
int Skip::end_of_block() {
    if (!close_block()) return end_of_input();
    for (;;) {
        // The structure is complete at this point, so running out of lines ends the record with
        // success.
        if (!next_nonblank()) return end(EOR_ENS);
        if (afterrgp_ && starts_nocase(l(), "$END RGP")) {
            copy();
            afterrgp_ = false;
            if (!next_nonblank()) return end(EOR_ENS);
        }
        if (inmol_ && starts_nocase(l(), "$END MO")) {
            copy();
            return end(EOR_ENS);
        }
        if (starts(l(), "$RGP")) return open_group();
        if (starts(l(), "$CTAB")) {
            copy();
            inblock_ = true;
            // run() adds one for the next line, which makes the line after "$CTAB" number 4 again.
            n_ = 3;
            return kGoOn;
        }
        if (l()[0] == '>' || l()[0] == '<') return data_header();
        if (lazy_eq(l(), "MEND")) {
            copy();
            continue;
        }
        // What is left is either "$$$$" or the first line of the next record; record_end() keeps
        // the two apart.
        return record_end();
    }
}

int Skip::closing_read() {
    if (!next_nonblank()) return end(EOR_ENS);
    if (l()[0] == '>' || l()[0] == '<') return data_header();
    return record_end();
}

// The counterpart of end_of_block() for a block whose end was found by counting. run() has already
// copied the last counted line, which was no closing line, so the line that follows decides. A
// closing line here is taken as the late end of the block.
int Skip::counted_block_end() {
    if (!close_block()) return end_of_input();
    if (!next()) return closing_read();
    if (afterrgp_ && starts_nocase(l(), "$END RGP")) {
        copy();
        afterrgp_ = false;
        if (!next()) return closing_read();
    }
    if (inmol_ && starts_nocase(l(), "$END MO")) {
        copy();
        return end(EOR_ENS);
    }
    if (l()[0] == '>' || l()[0] == '<') return data_header();
    if (starts(l(), "$RGP")) return open_group();
    if (lazy_eq(l(), "MEND") || starts(l(), "$$$$")) {
        copy();
        return closing_read();
    }
    // Text directly after the block is the name line of the next record and must stay unread by
    // this one.
    if (!is_blank(l())) {
        push_back();
        return end(EOR_ENS);
    }
    // A blank line after the block belongs to this record, so it is consumed and copied before the
    // last look ahead.
    copy();
    return closing_read();
}

// Each turn reads one line, copies it, handles the "$" lines that reset the position, and then
// works in one of two ways: searching for a closing line, or counting up to expected(). Only
// strict reading with an explicit property count reaches the counting part.
int Skip::run() {
    for (;;) {
        if (!next()) return end_of_input();
        n_++;
        const char *s = l();
        if ((n_ == 3 || n_ == 4) && cur_.find("V3000") != std::string::npos) v3000_ = true;
        // A new file header after an interrupted read starts the next record. The test stands
        // before copy() because the line is pushed back.
        if (interrupted_ && starts_nocase(s, "$MDL  REV")) {
            push_back();
            return end(EOR_ENS);
        }
        copy();
        if (starts_nocase(s, "$MDL  REV")) continue;
        // A record may consist of data items without a structure; then there is no counts line to
        // wait for.
        if (s[0] == '>' && n_ == 1) data_ = true;
        if (data_ && starts(s, "$$$$")) return end(EOR_ENS);
        if (starts_nocase(s, "$MOL")) {
            inmol_ = true;
            continue;
        }
        if (starts_nocase(s, "$CTAB")) {
            inblock_ = true;
            n_ = 3;
            continue;
        }
        if (starts_nocase(s, "$HDR")) {
            // The three header lines after "$HDR" are counted from 1 again, whatever came before
            // them.
            n_ = 0;
            continue;
        }
        if (starts_nocase(s, "$END HD")) {
            n_ = 3;
            continue;
        }
        if (starts_nocase(s, "$END RGP")) {
            afterrgp_ = false;
            continue;
        }
        if (n_ <= 3 && cur_.find(" V2000") != std::string::npos) n_ = 4;
        if (inmol_ && starts_nocase(s, "$END MOL")) return end(EOR_ENS);
        if (interrupted_ || data_ || counts_ || v3000_) {
            if (s[0] == '>' || s[0] == '<') {
                data_ = true;
                continue;
            }
            // Inside data items all text but "$$$$" is passed over, so a value that looks like the
            // end of a structure does not end the record.
            if (data_) {
                if (starts(s, "$$$$")) return end(EOR_ENS);
                continue;
            }
            if (lazy_eq(s, "MEND")) {
                const int r = end_of_block();
                if (r != kGoOn) return r;
                continue;
            }
            if (starts(s, "$$$$")) return end(EOR_ENS);
            continue;
        }
        if (n_ == 4) {
            if (!read_counts()) {
                // Not the end of the input: a caller must be able to tell.
                if (report_) {
                    ZBerror(ef_, kErrRead, fi_->status.lc, static_cast<long>(fi_->status.rc) - 1);
                    fi_->status.error = 1;
                }
                return 0;
            }
            // A property count of 999 stands for "not counted", and lax reading does not rely on
            // the counts at all; in both cases the closing line decides. Only a strict read with
            // another value goes on to count lines.
            counts_ = !(strict_ && np_ != 999);
            continue;
        }
        if (n_ < 4) continue;
        if (n_ != expected()) {
            // A "G" line with its text line, and a "V" line, are extra to the counted lines. With
            // n_ at 12 on reading the "G" line, it falls back to 11 and the next line after the
            // text is number 12 again.
            if (s[0] == 'G') {
                if (!next()) return end_of_input();
                copy();
                n_--;
            } else if (s[0] == 'V') {
                n_--;
            } else if (s[0] == '>') {
                data_ = true;
            }
            continue;
        }
        const int r = (lazy_eq(s, "MEND") || starts(s, "$$$$")) ? closing_read() : counted_block_end();
        if (r != kGoOn) return r;
    }
}

}  // namespace

namespace {

constexpr int kErrUnmap = 422;
// A record that does not end within kWindowUse bytes of its start is left to the line reader.
constexpr size_t kWindow = 16384, kWindowUse = 16363;

// The byte scan: one SD record with data items, passed over in a read-only
// window mapped at the record start, without line buffering.  1 when the
// record was passed, 0 when the scan gave up (nothing consumed).
int byte_scan(zkit_fileinfo *fi, ErrorFuncP ef) {
    // The scan moves the stream directly, so nothing may stand between the stream and the reader's
    // idea of its position: no pushed-back line, no unread read-ahead, no unpacking, and no
    // half-read record.
    if (fi->status.eor == EOR_NOT || fi->fileclass != FILECLASS_NORMAL || !fi->fp || fi->mapaddr ||
        fi->gzfile || !(fi->flags & FI_SEEKABLE) || fi->nunget > 0 ||
        (fi->ahead_rptr && fi->ahead_rptr < fi->ahead_wptr))
        return 0;
    const unsigned long rc = fi->status.rc;
    // The register may be shared and grown by others: its entry is read
    // under its lock.
    const bool shared = (fi->flags & FI_SHAREDREGISTER) != 0;
    if (shared) pthread_mutex_lock(&fi->positions_mux);
    // Record numbers start at 1, so the start of record rc is entry rc - 1.
    const bool known = rc >= 1 && rc <= fi->npositions_known && fi->positions && !fi->positions[rc - 1].vbytes;
    const int64_t start = known ? fi->positions[rc - 1].pos : -1;
    if (shared) pthread_mutex_unlock(&fi->positions_mux);
    if (start < 0 || start >= fi->startlength) return 0;
    // The stream must stand exactly at the record start.
    if (static_cast<int64_t>(ftello(fi->fp)) != start || ZBtellFile(fi) != start) return 0;
    const long page = globcontrol.pagesize > 0 ? globcontrol.pagesize : 4096;
    // A mapping has to begin at a page boundary. With a start of 10000 and pages of 4096 bytes,
    // base is 8192 and first, the record's offset in the window, is 1808.
    const int64_t base = start - start % page;
    void *map = mmap(nullptr, kWindow, PROT_READ, MAP_SHARED, fileno(fi->fp), static_cast<off_t>(base));
    if (map == MAP_FAILED) return 0;
    const char *w = static_cast<const char *>(map);
    // Each way out after the mapping has to go through this, with success or without.
    auto release = [&]() {
        if (munmap(map, kWindow) != 0) ZBerror(ef, kErrUnmap);
    };
    const size_t first = static_cast<size_t>(start - base);
    // Bytes that may be read: within the window and before the length the
    // file had when it was opened.
    size_t limit = first + kWindowUse;
    if (limit > kWindow) limit = kWindow;
    // The window may reach past the end of the file, and touching a page that lies wholly beyond
    // it raises a bus error. The limit keeps the reads before that.
    if (static_cast<int64_t>(limit) > fi->startlength - base) limit = static_cast<size_t>(fi->startlength - base);
    if (first >= limit || w[first] == 0x1A) {
        release();
        return 0;
    }
    size_t p = first;
    long index = 0;  // lines before the current one
    // The large start value of expected keeps the tests against it false until the counts line has
    // been read.
    long atoms = 0, bonds = 0, lists = 0, stext = 0, props = 0, expected = 1L << 30;
    bool mend = false, dataseen = false, lastblank = false;
    char eolkind = 0;  // '\n' or '\r' of the previous line
    for (;;) {
        // One line: [p, e) and its end of line.
        size_t e = p;
        while (e < limit && w[e] != '\n' && w[e] != '\r') e++;
        if (e >= limit) break;  // the line or its end lies beyond what may be read
        size_t next = e + 1;
        const char eol = w[e];
        // CR LF is one line end. A CR as the last readable byte leaves open whether an LF follows,
        // and so the scan gives up.
        if (eol == '\r' && next < limit && w[next] == '\n') next++;
        else if (eol == '\r' && next >= limit) break;
        const std::string line(w + p, e - p);
        bool blank = true;
        for (char c : line)
            if (!blank_char(static_cast<unsigned char>(c))) blank = false;
        if ((index == 2 || index == 3) && line.find("V3000") != std::string::npos) break;
        if (index == 3) {
            int v[5];
            const int at[5] = {0, 3, 6, 15, 30};
            bool ok = true;
            for (int k = 0; k < 5 && ok; k++) ok = ZBparseUnsignedInt(line.c_str(), at[k], 3, &v[k]) != 0;
            if (!ok) break;
            atoms = v[0], bonds = v[1], lists = v[2], stext = v[3], props = v[4];
            // Without a property count, the "M" lines are admitted one at a time further down,
            // each moving expected on by one.
            if (props == 999) props = 0, mend = true;
            expected = atoms + bonds + lists + 2 * stext + props + 4;
        }
        if (index >= expected && !line.empty() && line[0] == '$') {
            // Only "$$$$" after an empty line of a record with data items,
            // ended like the lines before it, ends the record.
            const bool sameend = eolkind == 0 || eolkind == eol;
            if (!(lastblank && dataseen && line == "$$$$" && sameend)) break;
            // The stream still stands at the record start, so a relative seek by the bytes scanned
            // lands just behind the "$$$$" line.
            const size_t bytes = next - first;
            if (fseeko(fi->fp, static_cast<off_t>(bytes), SEEK_CUR) != 0) break;
            release();
            fi->status.lc += index + 1;
            fi->status.rc++;
            fi->status.error = 0;
            fi->status.eor = EOR_ENS;
            fi->status.eof = 0;
            return 1;
        }
        if (index >= expected && !dataseen) {
            const char c = line.empty() ? 0 : line[0];
            if (c == 'M' && mend) {
                expected++;
            } else if (c == 'G') {
                // Two lines, since the text after a "G" line may begin with whatever character and
                // must not be tested here.
                expected += 2;
            } else if (c == '>') {
                dataseen = true;
            } else {
                // Other lines after the block need the full rules of Skip, so the scan stops
                // instead of deciding.
                break;
            }
        }
        lastblank = blank;
        eolkind = eol;
        index++;
        p = next;
    }
    // Neither the stream nor the status was changed up to here, so Skip can start on the same
    // record.
    release();
    return 0;
}

// A raw copy keeps the line ends of the source, so it fits only when both files have the same
// setting; one unset and one set counts as different.
bool same_eol(const zkit_fileinfo *a, const zkit_fileinfo *b) {
    const char *x = a->writehint.eolchars, *y = b->writehint.eolchars;
    if (!x || !y) return !x && !y;
    return std::strcmp(x, y) == 0;
}

// The raw copy: a record whose end the register already knows is copied
// as its bytes, read and written at once.  1 when the record was passed and
// copied, 0 when this way does not apply (nothing consumed).
int raw_copy(zkit_fileinfo *fi, zkit_fileinfo *to) {
    // The lock stays held until done(), over the reading and writing too, because from and till
    // below refer to entries of the array that others may grow.
    const bool shared = (fi->flags & FI_SHAREDREGISTER) != 0;
    if (shared) pthread_mutex_lock(&fi->positions_mux);
    auto done = [&](int r) {
        if (shared) pthread_mutex_unlock(&fi->positions_mux);
        return r;
    };
    if (fi->status.eor == EOR_NOT || fi->fileclass != FILECLASS_NORMAL || !fi->fp || fi->mapaddr ||
        fi->gzfile || !(fi->flags & FI_SEEKABLE) || fi->nunget > 0 ||
        (fi->ahead_rptr && fi->ahead_rptr < fi->ahead_wptr) || !to->fp || to->gzfile ||
        to->writehint.write_end == WRITE_NO_END || !same_eol(fi, to))
        return done(0);
    const unsigned long rc = fi->status.rc;
    // The end of a record is the start of the next, so entry rc is needed as well. With 5 known
    // positions, record 4 can be copied this way and record 5 cannot.
    if (rc < 1 || rc >= fi->npositions_known || !fi->positions) return done(0);
    const FilePosition &from = fi->positions[rc - 1], &till = fi->positions[rc];
    if (from.vbytes || till.vbytes || from.pos < 0 || from.pos >= fi->startlength || till.pos <= from.pos)
        return done(0);
    if (static_cast<int64_t>(ftello(fi->fp)) != from.pos || ZBtellFile(fi) != from.pos) return done(0);
    const size_t n = static_cast<size_t>(till.pos - from.pos);
    std::string bytes(n, '\0');
    const size_t got = std::fread(&bytes[0], 1, n, fi->fp);
    if (got != n) {
        // Back to the record start: the line way takes over.
        if (fseeko(fi->fp, static_cast<off_t>(from.pos), SEEK_SET) != 0) fi->status.error = 1;
        return done(0);
    }
    // The register holds line numbers beside the positions, which saves counting line ends in the
    // bytes.
    const long lines = till.lc - from.lc;
    fi->status.lc += lines;
    fi->status.rc++;
    fi->status.error = 0;
    fi->status.eor = EOR_ENS;
    to->status.rc++;
    const zb_quiet_pipe quiet(zbfile::item_may_signal(to, n), to->fp);
    // The source record is passed by now, so a failed write marks the copy and the call still
    // succeeds, as in Skip::copy().
    if (std::fwrite(bytes.data(), 1, n, to->fp) == n)
        to->status.lc += lines;
    else
        to->status.error = 1;
    return done(1);
}

}  // namespace

// Tries the fast way that suits the call, the byte scan without a copy and the raw copy with one.
// Both return 0 with the record still ahead, so Skip can take it from its first line. Exceptions
// end here with result 0, as they must not pass into C callers.
extern "C" int ZBskipMolfile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copyto) try {
    if (!fi) return 0;
    if (!copyto && byte_scan(fi, ef)) return 1;
    if (copyto && raw_copy(fi, copyto)) return 1;
    Skip s(fi, ef, report, copyto);
    return s.run();
} catch (...) {
    zkit::report_exception("ZBskipMolfile", ef);
    return 0;
}

// ---- RXN and RD records ---------------------------------------------------------

namespace {

struct Prefix {
    const char *text;
    size_t n;
};

// Compares the first n characters only; a shorter line is no match.
bool begins_nocase(const char *s, const Prefix &p) {
    return std::strlen(s) >= p.n && starts_nocase(s, std::string(p.text, p.n).c_str());
}

// Passes over a reaction, or the part of it that the read scope asks for. The reagent, product and
// agent counts live in the file record and are counted down as molecules end, so they carry over
// from one call to the next when the scope is smaller than the reaction.
int skip_reaction(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copyto, bool rd) {
    const int scope = fi->readhint.readscope < 0 ? -fi->readhint.readscope : fi->readhint.readscope;
    int n = 0, r = 0;
    bool rxnseen = false, mfmt = false, copying = true;
    std::string cur;
    auto next = [&]() {
        int len = 0;
        char *l = ZBgetFileLine(&len, fi);
        if (!l) return false;
        cur.assign(l, static_cast<size_t>(len));
        return true;
    };
    auto copy = [&]() {
        if (!copyto || !copying) return;
        if (starts(cur.c_str(), "$$$$") && copyto->writehint.write_end == WRITE_NO_END) return;
        if (!ZBwriteFileLine(cur.c_str(), copyto, 0, nullptr)) {
            copying = false;
            copyto->status.error = 1;
            if (report) ZBerror(ef, kErrWrite, copyto->status.lc, static_cast<long>(copyto->status.rc));
        }
    };
    auto end = [&](EorType e) {
        fi->status.rc++;
        fi->status.error = 0;
        fi->status.eor = e;
        if (copyto) copyto->status.rc++;
        return 1;
    };
    auto by_scope = [&]() { return end(scope == READ_REACTION ? EOR_REACTION : EOR_ENS); };
    auto push_back = [&]() { ZBpushFileLine(cur.c_str(), fi, ef, -1); };
    static const Prefix rxnstarts[] = {{"$RFMT $RIREG", 12}, {"$REREG ", 7}, {"$RIREG ", 7}};
    static const Prefix rdstarts[] = {{"$RFMT $REREG", 12}};
    // A molecule record of an RD file starts at its "$MFMT" line in every
    // scope (the reader ends the record before there too).
    static const Prefix molstarts[] = {{"$MFMT", 5}};
    for (;;) {
        if (!next()) {
            // A single line before the end of the input is not taken as a record.
            const int counted = n == 1 ? 0 : n;
            if (fi->status.eof && counted > 0) return end(EOR_DATASET);
            if (report && !fi->status.eof) {
                ZBerror(ef, kErrRead, fi->status.lc, static_cast<long>(fi->status.rc) - 1);
                fi->status.error = 1;
            }
            return 0;
        }
        n++;
        const char *s = cur.c_str();
        if (lazy_eq(s, "$RXN")) {
            if (rxnseen || n > 5) {
                push_back();
                fi->reagentcount = fi->productcount = fi->agentcount = 0;
                return by_scope();
            }
            copy();
            rxnseen = true;
            r = n;
            continue;
        }
        bool start = false;
        for (const Prefix &p : rxnstarts) start = start || begins_nocase(s, p);
        if (rd) {
            for (const Prefix &p : rdstarts) start = start || begins_nocase(s, p);
            for (const Prefix &p : molstarts) start = start || begins_nocase(s, p);
        }
        // The same opening lines are normal at the top of the record being read, hence the margin
        // of five lines.
        if (start && n > 5) {
            push_back();
            fi->reagentcount = fi->productcount = fi->agentcount = 0;
            return by_scope();
        }
        copy();
        if (lazy_eq(s, "$MOL")) continue;
        // After "$RXN" come three header lines and then the counts, so "  2  1" four lines later
        // gives 2 reagents, 1 product and 0 agents.
        if (rxnseen && n - r == 4) {
            int a = 0, b = 0;
            if (!ZBparseUnsignedInt(s, 0, 3, &a) || !ZBparseUnsignedInt(s, 3, 3, &b)) return 0;
            // A third count (agents) when there is one.
            int c = 0;
            if (!ZBparseUnsignedInt(s, 6, 3, &c)) c = 0;
            fi->reagentcount = a;
            fi->productcount = b;
            fi->agentcount = c;
        }
        // A molecule inside a data item has a closing line of its own, which must not be counted
        // as the end of a reaction component.
        if (lazy_eq(s, "$DATUM $MFMT")) mfmt = true;
        if (!(lazy_eq(s, "MEND") || starts(s, "$$$$"))) continue;
        if (mfmt) {
            mfmt = false;
            continue;
        }
        bool goon = false;
        // Counts of 2, 1 and 0 with the widest scope go on after the first molecule (1 reagent
        // left) and after the second (a product follows), and stop after the third. When later is
        // false, the second molecule already ends the pass, as the reagents are done.
        if (scope > READ_MOL) {
            const bool later = scope > READ_ENS;
            if (fi->reagentcount >= 1) {
                fi->reagentcount--;
                goon = fi->reagentcount > 0 || ((fi->productcount > 0 || fi->agentcount > 0) && later);
            } else if (fi->productcount >= 1) {
                fi->productcount--;
                goon = fi->productcount > 0 || (fi->agentcount > 0 && later);
            } else if (fi->agentcount >= 1) {
                fi->agentcount--;
                goon = fi->agentcount > 0;
            }
        }
        if (goon) continue;
        if (!next()) return end(fi->status.eor);
        s = cur.c_str();
        // Data lines after the last molecule still belong to the reaction, so the loop continues
        // until a new start line or the end of the input.
        const bool cont = starts_nocase(s, "$DTYPE") || starts_nocase(s, "$DATUM") ||
                          (!rd && starts_nocase(s, "$RFMT"));
        if (cont) {
            copy();
            continue;
        }
        if (rd && s[0] == '>') {
            copy();
            while (next() && !is_blank(cur.c_str())) copy();
            continue;
        }
        if (lazy_eq(s, "MEND") || starts(s, "$$$$")) {
            copy();
            return end(EOR_REACTION);
        }
        // The line belongs to what follows and has not been copied.
        push_back();
        return by_scope();
    }
}

}  // namespace

extern "C" int ZBskipRXNFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copyto) {
    return fi ? skip_reaction(fi, ef, report, copyto, false) : 0;
}

extern "C" int ZBskipRDFile(zkit_fileinfo *fi, ErrorFuncP ef, int report, zkit_fileinfo *copyto) {
    return fi ? skip_reaction(fi, ef, report, copyto, true) : 0;
}
