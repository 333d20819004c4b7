// The aromatic atoms a stereo load found, handed to a caller on the same
// thread that asked for them for one structure.
//
// A caller that reads a structure without changing it (the line-notation
// writer) names the structure for the time of its call (AromaticAsk); a
// stereo load of that structure in the meantime that knows the aromaticity
// of all of its rings (rings it found itself, see own_rings in
// zkit_stereo_load.cpp, or the constructed ones, whose R_AROMATIC its ring
// counts read) leaves the atoms of the aromatic rings here, with the
// structure's count of list changes at that time.  The caller takes them only while that count stands:
// every link or unlink in any of its lists raises it.  The record is the
// thread's own (a structure is used by one thread at a time), so readers
// and writers of other structures on other threads never meet it.
#ifndef ZKIT_AROSHARE_INT_H
#define ZKIT_AROSHARE_INT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/zkit_perthread_int.h"
#include "zorbek.h"

namespace zkst {

struct AromaticAtoms {
    const zkit_ens *ens = nullptr;  // the structure asked for; NULL while nobody asks
    bool ready = false;             // atoms holds the answer for ens
    uint32_t globmod = 0;           // ens->globmodcount when the answer was made
    // Every atom of a ring whose R_AROMATIC is 1, once, in the order of the
    // atom list; the atoms of no such ring are not aromatic.
    std::vector<const zkit_atom *> atoms;
    std::vector<uint8_t> marks;  // the loader's room for making the list
};

extern constinit zkit::PerThread<AromaticAtoms> aromatic_share;

// The answer for ens where a stereo load left one since the ask began and
// the structure's lists are unchanged since; NULL otherwise.
inline const AromaticAtoms *shared_aromatic_atoms(const zkit_ens *ens) {
    const AromaticAtoms *a = aromatic_share.peek();
    if (!a || !ens || a->ens != ens || !a->ready || a->globmod != ens->globmodcount) return nullptr;
    return a;
}

// Names ens as the structure asked for while it lives, and gives the
// thread's record back as it found it (without an answer) when it ends.
// Where the record cannot be made nothing is asked, and nothing is shared.
class AromaticAsk {
public:
    explicit AromaticAsk(const zkit_ens *ens) : rec_(aromatic_share.try_get()) {
        if (!rec_) return;
        prev_ = rec_->ens;
        rec_->ens = ens;
        rec_->ready = false;
    }
    ~AromaticAsk() {
        if (!rec_) return;
        rec_->ens = prev_;
        rec_->ready = false;
        // (the room a very large structure took is not kept)
        if (rec_->marks.capacity() > kKeptRoom) [[unlikely]] {
            std::vector<const zkit_atom *>().swap(rec_->atoms);
            std::vector<uint8_t>().swap(rec_->marks);
        }
    }
    AromaticAsk(const AromaticAsk &) = delete;
    AromaticAsk &operator=(const AromaticAsk &) = delete;

private:
    static constexpr size_t kKeptRoom = size_t(1) << 14;
    AromaticAtoms *rec_;
    const zkit_ens *prev_ = nullptr;
};

}  // namespace zkst

#endif  // ZKIT_AROSHARE_INT_H
