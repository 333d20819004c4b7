// The native binary format's internals: its own 64-bit codecs (two
// unsigned 32-bit XDR words, the low-order word first), which live in a
// namespace of their own so that libtirpc's primitives of the same names
// (high word first) stay what every other user of libtirpc in the process
// gets; and the record stream of native binary files.
#ifndef ZKIT_ZBIN_INT_H
#define ZKIT_ZBIN_INT_H

#include <rpc/rpc.h>

#include <cstdint>

#include "zkit_file.h"

namespace zbbin {

// 1 or 0; in free mode they do nothing and return 1.
int xdr_uint64_t(XDR *xdrs, uint64_t *value);
int xdr_int64_t(XDR *xdrs, int64_t *value);

// Stream callbacks: bytes delivered (-1 at the end of input, with
// status.eof set), and bytes accepted.
int bin_readproc(zkit_fileinfo *fi, char *buf, int count);
int bin_writeproc(zkit_fileinfo *fi, const char *bytes, int count);
// The logical byte position of the file's record stream, or -1.
int64_t xdr_tell(zkit_fileinfo *fi);

// A record stream over the file (op XDR_ENCODE or XDR_DECODE), allocated;
// XDR_DESTROY flushes pending output as the end of a record and frees it.
XDR *stream_create(zkit_fileinfo *fi, int op);
bool is_record_stream(XDR *x);
// Drops buffered input and output (after the file was repositioned).
void stream_reset(XDR *x);
// Ends the record being written.  Its fragments are held until it ends;
// then it goes out, after the records ended before it with keep, and the
// file is flushed.  With keep it is held with them for the record to come.
bool end_record(XDR *x, bool keep = false);
// Forgets the record being written and the records kept before it:
// nothing of them reaches the output.
void drop_record(XDR *x);
// Consumes the rest of the record being read (nothing when none begun);
// false when the input ends inside it.
bool finish_record(XDR *x);
// Whether input follows (buffered or from the medium); at a record
// boundary only.
bool input_follows(XDR *x);
// The input ended inside a record (or inside a fragment header).
bool record_broken(XDR *x);
// A read asked for more bytes than the record being read holds (cleared
// when the record is finished).
bool record_overrun(XDR *x);
// A record's first fragment header was read and the record not finished.
bool record_begun(XDR *x);
// The payload bytes the record being read still holds, when known (its
// last fragment has begun): true and *left; false otherwise.
bool record_left(XDR *x, uint64_t *left);
// Whether the record being read still holds `need` payload bytes: known
// once its last fragment has begun, else found by reading ahead (the bytes
// read are kept for the reads that follow, so memory grows only with the
// bytes the input really holds).
bool record_holds(XDR *x, uint64_t need);

}  // namespace zbbin

#endif  // ZKIT_ZBIN_INT_H
