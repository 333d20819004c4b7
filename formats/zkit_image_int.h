// What the image carrier modules share: the object a read fills (the
// ensemble, or in reaction read scope the reaction that owns it), the
// decoders of embedded structure data, and the writer that renders an
// image property into the file.
#ifndef ZKIT_IMAGE_INT_H
#define ZKIT_IMAGE_INT_H

#include <cstddef>
#include <string>

#include "zorbek.h"

namespace zbimg {

constexpr uint32_t kTraceFileio = 0x40u;

struct Target {
    zkit_ens *ens = nullptr;
    zkit_reaction *rx = nullptr;  // set in reaction read scope
    bool reaction = false;
    const zkit_fileinfo *fi = nullptr;  // the file read (its counts go into error texts)
};

// Errors whose texts take the line and record counts: those of the file
// read or written (0 without one); 0.
int file_error(int code, const zkit_fileinfo *fi, ErrorFuncP ef);

// The target of a read into ens; false when reaction scope asks for a
// reaction that cannot be made.
bool target_of(zkit_fileinfo *fi, zkit_ens *ens, Target *t, ErrorFuncP ef);
// The name of a property of the target: the ensemble's or the reaction's.
inline const char *pick(const Target &t, const char *ensprop, const char *rxnprop) {
    return t.reaction ? rxnprop : ensprop;
}

// A read of a one-record file past its record: end of file, 0.
bool past_the_record(zkit_fileinfo *fi);

// Decoders of embedded structure data into the target.  Each leaves the
// target empty when it fails (a partial decoding never stays behind) and
// reports the decoder's error.
bool decode_smiles(const Target &t, const char *text, unsigned ensflags, unsigned rxnflags,
                   ErrorFuncP ef);
bool decode_blob(const Target &t, const char *text, ErrorFuncP ef);
// The first record of a molfile held in memory.
bool decode_molfile(const Target &t, const char *bytes, size_t n, ErrorFuncP ef);

// Stores a text as a string property of the target (copied).
bool store_text(const Target &t, const char *ensprop, const char *rxnprop, const char *text,
                ErrorFuncP ef);
// Appends a trimmed text to a string vector property of the target.
bool append_comment(const Target &t, const char *ensprop, const char *rxnprop,
                    const std::string &text, ErrorFuncP ef);
// Decodes a text as the value of a property of the target and stores it
// in place of the old value.
bool store_decoded(const Target &t, const char *ensprop, const char *rxnprop, const char *text,
                   ErrorFuncP ef);
// The image property of the target: a blob holding bytes when the
// property's value type is a blob, otherwise the file's name decoded as its
// value.
bool store_image(const Target &t, zkit_fileinfo *fi, const char *ensprop, const char *rxnprop,
                 const unsigned char *bytes, size_t n, ErrorFuncP ef);
// After a successful read: every property valid, the record counted, the
// end-of-record kind set.
void finish_read(zkit_fileinfo *fi, const Target &t);

// Writing: renders the image property (ensprop, or rxnprop for a
// reaction) of the object with the given renderer parameters and copies
// the value into the file (stream or memory output).  sized: width and
// height of the file go along, scaled to the renderer's units.
int write_image(zkit_fileinfo *fi, void *object, const char *ensprop, const char *rxnprop,
                const char *format, bool sized, ErrorFuncP ef);
// The file name's suffix (after the last "." of the last path component),
// lower case; "" when there is none.
std::string suffix_of(const zkit_fileinfo *fi);

}  // namespace zbimg

#endif  // ZKIT_IMAGE_INT_H
