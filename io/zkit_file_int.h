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
// Loads the register from the sidecar index of the record's file; false
// when there is none to use (error 178 for a corrupt one).
bool load_sidecar(zkit_fileinfo *fi, ErrorFuncP ef);
// Ends a decompressor or converter child of the record: its stream is
// closed, the child is sent SIGTERM and reaped.  False when there is none.
bool end_child(zkit_fileinfo *fi);

}  // namespace zbfile

#endif  // ZKIT_FILE_INT_H
