// Internal declarations of the file layer.
#ifndef ZKIT_FILE_INT_H
#define ZKIT_FILE_INT_H

#include <string>

#include <sys/stat.h>

#include "runtime/zkit_global_int.h"
#include "zkit_file.h"
#include "zkit_filefmt.h"
#include "zkit_imagefmt.h"

namespace zbfile {

// Whether a file list names no file: nothing but separators (white space,
// commas, colons, semicolons).  Such a list copies to none.
bool names_no_file(const char *list);

constexpr uint32_t kTraceFileio = 0x40u;
// read flag: a line of the file has ended with a line feed, so a lone CR
// in it is data
constexpr uint64_t kLineFeedsSeen = 0x2000u;

// A record's push-back store grows past its inline part; false when memory
// runs out.
bool push_back(zkit_fileinfo *fi, int c);
// Mail data of a record: cleared with no pending bytes, and its texts freed.
void init_maildata(MailData *md);
void free_maildata(MailData *md, ContextP ctx);
// A name as messages and traces show it: the password of a URL is masked.
std::string shown_name(const char *name);
// Frees a record's URL data (its password wiped first).
void free_wwwdata(zkit_fileinfo *fi);
// Replaces a record's URL data by its own copy of src (none for NULL);
// false when memory ran out, the record then without URL data.
bool copy_wwwdata(zkit_fileinfo *fi, const struct wwwdata *src);
// Zeroes a secret (a password, a key schedule) before its memory goes.
void wipe(void *p, size_t n);
// Mail data copied into ctx (the record's pool); false when memory ran out.
bool copy_maildata(MailData *dst, const MailData *src, ContextP ctx);
// The texts of the file records live in the molfile's pool.
ContextP record_context(const zkit_fileinfo *fi);
// Frees the record register with the replacement data of its entries.
void free_register(zkit_fileinfo *fi);
// An ordinary file whose stream can be repositioned (decompressor and
// converter pipes carry the seekable bit but are not).
bool stream_seekable(const zkit_fileinfo *fi);
// Appends bytes to the read-ahead buffer (created with 200 bytes, doubled
// as needed); the read pointer follows the write pointer.  False, with the
// buffer discarded, when memory runs out.
bool ahead_store(zkit_fileinfo *fi, const unsigned char *bytes, size_t n);
// Loads the register from the sidecar index of the record's file; false
// when there is none to use (error 178 for a corrupt one).
bool load_sidecar(zkit_fileinfo *fi, ErrorFuncP ef);
// Ends a decompressor or converter child of the record: its stream is
// closed, the child is sent SIGTERM and reaped.  False when there is none.
bool end_child(zkit_fileinfo *fi);
// The bytes read ahead and not yet taken.
inline size_t ahead_bytes(const zkit_fileinfo *fi) {
    return fi->ahead_rptr && fi->ahead_wptr > fi->ahead_rptr ? static_cast<size_t>(fi->ahead_wptr - fi->ahead_rptr)
                                                             : 0;
}
// The bytes read ahead or pushed back: read before any more of the file.
inline int64_t pending_bytes(const zkit_fileinfo *fi) {
    return static_cast<int64_t>(ahead_bytes(fi)) + fi->nunget;
}
// Where the pending bytes (ending at the file offset here) begin in the
// file: the line readers give a CR LF line end back as one "\n" and add
// one to a last line without any, so the file's bytes before here are
// matched with them; here - pending_bytes(fi) where they cannot be had or
// do not match.
int64_t pending_start(zkit_fileinfo *fi, int64_t here);
// Whether the decompressor or converter child of the record, whose output
// has ended, failed (corrupt or truncated input, a signal): it is then
// reaped.  False when there is none, it succeeded or has not ended yet.
bool child_failed(zkit_fileinfo *fi);
// At the end of a compressed input: whether its decoding failed (the
// in-process decoder's error, or the decompressor child's status).
bool compressed_input_failed(zkit_fileinfo *fi);
// Appends n bytes to a record's memory output (kept NUL-terminated, at
// most 16,777,215 bytes: error 1 and the output unchanged beyond).
bool append_memory(zkit_fileinfo *fi, const char *s, size_t n, ErrorFuncP ef);
// Starts the record's decompressor or converter anew on its file (the same
// argument vector as opening, never a shell); false when it cannot run.
bool restart_child(zkit_fileinfo *fi);
// File-set masters: reading, skipping, positioning and the end-of-input
// test go through the current member.
bool is_set_master(const zkit_fileinfo *fi);
int set_next_record(zkit_fileinfo *master, zkit_control *list, zkit_reaction *reaction,
                    ErrorFuncP ef, zkit_ens **ens);
int set_skip(zkit_fileinfo *master, ErrorFuncP ef, int report, zkit_fileinfo *copyfile);
int set_position(zkit_fileinfo *master, unsigned long recno, ErrorFuncP ef);
zkit_fileinfo *set_eof_check(zkit_fileinfo *master, int mark, ErrorFuncP ef, int *switched);
// A record belongs to at most one set, as master or as member: while this
// thread opens a set member, a multipart mail body is not split into a set
// of its own but read as one stream after its header.
class SetMemberOpen {
public:
    SetMemberOpen();
    ~SetMemberOpen();
    SetMemberOpen(const SetMemberOpen &) = delete;
    SetMemberOpen &operator=(const SetMemberOpen &) = delete;
};
bool opening_set_member();
// While this thread opens for writing, by its name, a file it has just
// created exclusively (and still holds open), the name is opened without
// following a link and without being cut or created: a link or another
// name swapped in for the new file is never written through.
class MadeFileOpen {
public:
    MadeFileOpen();
    ~MadeFileOpen();
    MadeFileOpen(const MadeFileOpen &) = delete;
    MadeFileOpen &operator=(const MadeFileOpen &) = delete;
};
bool opening_made_file();
// A new file beside fi ("name#", "name##" ...) created exclusively with the
// original's mode and opened for writing in its format; NULL on failure.
zkit_fileinfo *create_target(zkit_fileinfo *fi, std::string &target, ErrorFuncP ef);
// The written target takes fi's place (and, with keep_name, replaces the
// old file's name in one rename); false with both files untouched.
bool adopt_written(zkit_fileinfo *fi, zkit_fileinfo *out, const std::string &target, bool keep_name);
// Reads an in-memory record of an edited file: -1 when the current record
// is in the file, else the reader's result.
int read_virtual(zkit_fileinfo *fi, zkit_control *list, zkit_reaction *reaction, ErrorFuncP ef,
                 zkit_ens **ens);
// The read scope a bound row gives (a negative preset made positive wins).
void bind_scope(zkit_fileinfo *fi, const FileExtension *row);

// A place in the input that check readers can return to: the stream or
// mapping offset of a seekable record, else the read-ahead offset.
struct CheckMark {
    int64_t pos = 0;
    size_t ahead = 0;
};
CheckMark check_mark(zkit_fileinfo *fi);
// Returns the check readers to the mark (end of input cleared).
void check_return(zkit_fileinfo *fi, const CheckMark &mark);

// The trace text of a line that may be a header line (of n bytes, its line
// end left out): without the values of session keys and signatures, and
// without the value of a credential or cookie header; a line folded on
// from such a header is " ..." alone.  *hiding carries that from line to
// line (first: the line folds on from none).
std::string traced_header_line(const char *text, size_t n, bool first, bool *hiding);

// Writes all len bytes to fd, again after an interrupted call; false on a
// failed or empty write.
bool write_all(int fd, const char *data, size_t len);

// Whether writing fi's stream can raise SIGPIPE: it has a descriptor of
// its own (the toolkit's pipe and socket streams have none and never raise
// it) that was a pipe or a socket at the opening.
inline bool write_may_signal(const zkit_fileinfo *fi) {
    return fi->fp && fileno(fi->fp) >= 0 && (S_ISFIFO(fi->statmode) || S_ISSOCK(fi->statmode));
}

// Whether writing n bytes to fi's stream outside a record (then flushing
// it, with flush) can raise SIGPIPE: write_may_signal, and the bytes may
// reach the descriptor.  No system call.
inline bool item_may_signal(const zkit_fileinfo *fi, size_t n, bool flush = false) {
    return write_may_signal(fi) && (flush || zb_write_may_flush(fi->fp, n));
}

}  // namespace zbfile

#endif  // ZKIT_FILE_INT_H
