// A whole new record as the creation of a minor object and a member row
// make it together, kept as one block of bytes for code that makes many
// members in a row: each further record is one copy of the block instead of
// a zeroed block that the row is then copied into.
#ifndef ZKIT_ROW_IMAGE_INT_H
#define ZKIT_ROW_IMAGE_INT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "objects/zkit_member_row_int.h"
#include "runtime/zkit_malloc_int.h"
#include "zorbek.h"

namespace zkobj {

// A copy of `bytes` bytes between blocks that do not overlap, by a routine
// picked once for the size: where the processor has them, straight runs of
// 32-byte moves sized for the block (no length tests and no loop per copy);
// elsewhere memcpy.
using BlockCopy = void (*)(void *to, const void *from, size_t bytes);
BlockCopy block_copy_for(size_t bytes);
// The routine for the block at `block` of `bytes` bytes as it holds now (a
// record image: the windows of 32 bytes that hold only the zeroes of empty
// cells are stored, not copied), for copies while it holds that.  An image
// picks it at its first copy after it was built or preset.
BlockCopy block_copy_for(const void *block, size_t bytes);
// Stores zeroes over `bytes` bytes, picked once for the size as above.
using BlockZero = void (*)(void *to, size_t bytes);
BlockZero block_zero_for(size_t bytes);

class RowImage {
public:
    RowImage() {}
    RowImage(const RowImage &) = delete;
    RowImage &operator=(const RowImage &) = delete;

    // A record as zkobj::allocate_with_cells(length, cells, ...) makes it
    // with row put into it (the caller has checked that the row fits, and
    // sets the record's own room fields); NULL with *fell when the record
    // is too large for an image (nothing made, nothing recorded), NULL
    // without it when memory ran out (error 1 recorded).
    zkit_chemobj *make(const MemberRow &row, size_t length, int cells, ContextP context, ErrorFuncP errfunc,
                       bool *fell) {
        *fell = false;
        if (!holds(row, length, cells) && !build(row, length, cells)) {
            *fell = true;
            return nullptr;
        }
        return copy(context, errfunc);
    }

    // For a maker whose records differ from the row in fields of their own
    // (counts, cells it sets): the block laid out as make() lays it out,
    // given as the record in it (its cells those of the block) for the
    // maker to set them on; NULL when the record is too large.  Copies of
    // the block as set follow from copy(), and from make() while the block
    // holds the row.  The block is set before the next copy: the copies
    // take the routine for the block as that copy finds it.
    zkit_chemobj *shape(const MemberRow &row, size_t length, int cells) {
        if (!build(row, length, cells)) return nullptr;
        auto *o = reinterpret_cast<zkit_chemobj *>(block_);
        set_cells(o);
        return o;
    }

    // For a maker that sets the same values in every record it makes from
    // the block as made for row, length and cells: the block given as the
    // record in it, for those values to be set on it once (copies then
    // start with them); NULL when the block is not the one made for them.
    // The values are set before the next copy, as for shape().
    zkit_chemobj *preset(const MemberRow &row, size_t length, int cells) {
        if (!holds(row, length, cells)) return nullptr;
        copy_ = &first_copy;
        auto *o = reinterpret_cast<zkit_chemobj *>(block_);
        set_cells(o);
        return o;
    }

    // Whether the block is the one made for row (as it is now), length and
    // cells.
    bool holds(const MemberRow &row, size_t length, int cells) const {
        return row_ == &row && version_ == row.version() && length_ == length && cells_ == cells;
    }

    // One record from the block: its two cell pointers are its own.  NULL
    // when memory ran out (error 1 recorded).  A heap record comes from run
    // when one is given.
    zkit_chemobj *copy(ContextP context, ErrorFuncP errfunc, zkmem::BlockRun *run = nullptr) const {
        void *block = context ? ZBcontextMalloc(bytes_, context) : zkmem::bulk_block(bytes_);
        if (!block && !context) block = run ? run->take_in(bytes_, class_) : ZBmalloc(bytes_);
        return fill(block, errfunc);
    }

    // copy(NULL, errfunc, &run) on a thread that cuts no bulk blocks (no
    // zkmem::BulkScope of its own: bulk_threads was 0 since it last
    // looked), for a maker of many copies that has asked that once.
    zkit_chemobj *copy_from(zkmem::BlockRun &run, ErrorFuncP errfunc) const {
        return fill(run.take_in(bytes_, class_), errfunc);
    }

private:
    // The image copied into block (NULL: out of memory, error 1 recorded).
    zkit_chemobj *fill(void *block, ErrorFuncP errfunc) const {
        auto *obj = static_cast<zkit_chemobj *>(block);
        if (!obj) {
            ZBerror(errfunc, kNoMemory);
            return nullptr;
        }
        copy_(static_cast<void *>(obj), block_, bytes_);
        set_cells(obj);
        return obj;
    }

    // The copy routine of an image just built or set: picks the one for
    // the block as it holds now, for this copy and the next ones.  (It is
    // given the block, a member of the image, and finds the image from it.)
    static void first_copy(void *to, const void *from, size_t bytes) {
        static_assert(std::is_standard_layout_v<RowImage>, "the image is found from its block");
        const auto *image =
            reinterpret_cast<const RowImage *>(static_cast<const unsigned char *>(from) - offsetof(RowImage, block_));
        image->copy_ = block_copy_for(from, bytes);
        image->copy_(to, from, bytes);
    }

    static constexpr size_t kBytes = 1024;
    static constexpr int kNoMemory = 1;  // error number
    bool build(const MemberRow &row, size_t length, int cells);
    void set_cells(zkit_chemobj *obj) const {
        char *const at = reinterpret_cast<char *>(obj);
        obj->pval = reinterpret_cast<PropValue *>(at + head_);
        obj->ok = reinterpret_cast<uint8_t *>(at + okat_);
    }

    const MemberRow *row_ = nullptr;
    uint64_t version_ = 0;
    size_t length_ = 0;
    int cells_ = -1;
    size_t head_ = 0, bytes_ = 0;
    size_t okat_ = 0;  // where the filter bytes start: head_ + cells_ cells
    int class_ = -1;  // zkmem::BlockRun::class_of(bytes_)
    // block_copy_for(block_, bytes_) of the block as it was at the first
    // copy since it was built or preset (first_copy until then)
    mutable BlockCopy copy_ = &first_copy;
    alignas(16) unsigned char block_[kBytes];
};

}  // namespace zkobj

#endif
