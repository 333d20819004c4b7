// Internal declarations shared by record reading, writing, positioning,
// closing and the format modules built on them.
#ifndef ZKIT_FRECORD_INT_H
#define ZKIT_FRECORD_INT_H

#include "zkit_file.h"
#include "zkit_filefmt.h"

namespace zbrec {

// The calling conventions of the hook slots.
using SkipHook = int (*)(zkit_fileinfo *, ErrorFuncP, int, zkit_fileinfo *);
using ReadHook = int (*)(zkit_fileinfo *, zkit_ens *, ErrorFuncP);
using WriteHook = int (*)(zkit_fileinfo *, void *, ErrorFuncP);
using CheckHook = int (*)(zkit_fileinfo *);
using CloseHook = int (*)(zkit_fileinfo *, int);
using InitHook = int (*)(zkit_fileinfo *, ErrorFuncP);
using UpdateHook = int (*)(zkit_fileinfo *, ErrorFuncP);
using TruncateHook = int (*)(zkit_fileinfo *, ErrorFuncP);

// The bound registry row, or NULL.
inline const FileExtension *row_of(const zkit_fileinfo *fi) {
    if (!fi || fi->filetabidx < 0 || fi->filetabidx >= ZB_FILETAB_ROWS) return nullptr;
    return &filetab[fi->filetabidx];
}
inline const char *row_name(const zkit_fileinfo *fi) {
    const FileExtension *r = row_of(fi);
    return r && r->name ? r->name : "UNKNOWN";
}
template <typename F>
F hook(const zkit_fileinfo *fi, int slot) {
    const FileExtension *r = row_of(fi);
    return r ? reinterpret_cast<F>(r->hooks[slot]) : nullptr;
}

}  // namespace zbrec

#endif  // ZKIT_FRECORD_INT_H
