// Internal declarations of the file layer.
#ifndef ZKIT_FILE_INT_H
#define ZKIT_FILE_INT_H

#include "zkit_file.h"
#include "zkit_filefmt.h"

extern "C" {
// Start-up registration of the image format rows.
int ZBinitExtraFileX1Modules(void);
int ZBinitExtraFileX2Modules(void);
}

namespace zbfile {

constexpr uint32_t kTraceFileio = 0x40u;

// A record's push-back store grows past its inline part; false when memory
// runs out.
bool push_back(zkit_fileinfo *fi, int c);
// Mail data of a record: cleared with no pending bytes, and its texts freed.
void init_maildata(MailData *md);
void free_maildata(MailData *md, ContextP ctx);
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

// A place in the input that check readers can return to: the stream or
// mapping offset of a seekable record, else the read-ahead offset.
struct CheckMark {
    int64_t pos = 0;
    size_t ahead = 0;
};
CheckMark check_mark(zkit_fileinfo *fi);
// Returns the check readers to the mark (end of input cleared).
void check_return(zkit_fileinfo *fi, const CheckMark &mark);

}  // namespace zbfile

#endif  // ZKIT_FILE_INT_H
