// The cells and filter bytes a new member of a list starts with, copied
// from one made before, for code that makes many members in a row.
#ifndef ZKIT_MEMBER_ROW_INT_H
#define ZKIT_MEMBER_ROW_INT_H

#include <atomic>
#include <cstdint>
#include <cstring>

#include "properties/zkit_pstatus_int.h"
#include "zorbek.h"

namespace zkobj {

// A member's cells and filter bytes as the first member made in a row got
// them (the list's defaults and what its maker set before taking the row):
// the further members start from a copy.  A row is taken only when no cell
// owns memory (every value a plain copy) and the list has at most kSlots
// descriptors in use, and is used only while the list's descriptors are
// those it was taken with.  It lives in the record itself: taking and
// using it allocate nothing.
class MemberRow {
public:
    MemberRow() {}
    // (a copy takes the entries in use only, and the version: a row of one
    // version has the same cells wherever it is copied)
    MemberRow(const MemberRow &o) { *this = o; }
    MemberRow &operator=(const MemberRow &o) {
        if (this == &o) return *this;
        version_ = o.version_;
        steady_ = o.steady_;
        defer_ = o.defer_;
        stale_ = o.stale_;
        slot_ = o.slot_;
        n_ = o.n_;
        alloc_ = o.alloc_;
        mark_ = o.mark_;
        if (n_ > 0) {
            const size_t n = static_cast<size_t>(n_);
            std::memcpy(static_cast<void *>(defs_), o.defs_, n * sizeof defs_[0]);
            std::memcpy(static_cast<void *>(pv_), o.pv_, n * sizeof pv_[0]);
            std::memcpy(ok_, o.ok_, n);
        }
        return *this;
    }
    // Takes the row of o, a member of list; false (no row) when a value
    // would need its own copy.
    bool take(const zkit_control *list, const zkit_chemobj *o) {
        version_ = fresh_version();
        n_ = -1;
        slot_ = -1;
        if (!list->propdesc || zb10::father_values(list)) return false;
        const int n = zb10::used_slots(list);
        if (n > o->pvslot_alloc || n > kSlots) return false;
        for (int i = 0; i < n; i++) {
            PropDefinitionP ps = list->propdesc[i].ps;
            if (ps) {
                const zkit_valuetypedesc *r = zb10::row(ps->pvtype);
                if (!r || r->duplication || ps->pvtype == P_COMPOUND) return false;
            }
            defs_[static_cast<size_t>(i)] = ps;
        }
        if (n) {
            std::memcpy(static_cast<void *>(pv_), o->pval, static_cast<size_t>(n) * sizeof(PropValue));
            std::memcpy(ok_, o->ok, static_cast<size_t>(n));
        }
        alloc_ = list->status.pvslot_alloc;
        mark_ = list->status.slotmark;
        n_ = n;
        return true;
    }
    // Copies the row into the new record o (not yet a member of list);
    // false when the row does not fit the list's descriptors now.
    bool put(const zkit_control *list, zkit_chemobj *o) const {
        if (o->control || !fits_new(list, o->pvslot_alloc)) return false;
        const size_t n = static_cast<size_t>(n_);
        if (n) {
            std::memcpy(static_cast<void *>(o->pval), pv_, n * sizeof(PropValue));
            std::memcpy(o->ok, ok_, n);
        }
        return true;
    }

    // Whether put would copy the row into a new record of `cells` cells.
    // (descriptors in use as many as taken: the count and slot mark as
    // they were)
    bool fits_new(const zkit_control *list, int cells) const {
        if (n_ < 0 || !list->propdesc || list->status.pvslot_alloc != alloc_ || list->status.slotmark != mark_ ||
            cells < n_)
            return false;
        if (!steady_)
            for (int i = 0; i < n_; i++)
                if (list->propdesc[i].ps != defs_[static_cast<size_t>(i)]) return false;
        return true;
    }

    // What put copies: the first count() cells and filter bytes.  The
    // version is new whenever the row is taken and goes with it when it is
    // assigned, so that a copy made of it (zkobj::RowImage) can tell whether
    // it is still the row's: rows of one version hold the same cells.
    int count() const { return n_; }
    const PropValue *cells() const { return pv_; }
    const uint8_t *filter_bytes() const { return ok_; }
    uint64_t version() const { return version_; }

    // Whether the row fits the list's descriptors now (as put checks them
    // for a row that is not steady).
    bool fits(const zkit_control *list) const {
        if (n_ < 0 || !list->propdesc || list->status.pvslot_alloc != alloc_ || zb10::used_slots(list) != n_)
            return false;
        for (int i = 0; i < n_; i++)
            if (list->propdesc[i].ps != defs_[static_cast<size_t>(i)]) return false;
        return true;
    }

    // A slot the maker keeps with the row (such as the list's label slot),
    // good while the row is: -1 until set.
    int slot() const { return slot_; }
    void set_slot(int slot) { slot_ = slot; }

    // The maker vouches that no definition enters or leaves a descriptor of
    // the list between taking and the last use (a batch that attaches and
    // frees nothing meanwhile): put then checks the descriptor count only.
    void set_steady(bool steady) { steady_ = steady; }

    // The maker clears the list's filter results itself when its batch
    // ends (nothing reads or sets them meanwhile): members linked in place
    // from the row then only note that they are stale.
    void defer_filters(bool defer) {
        defer_ = defer;
        stale_ = false;
    }
    bool filters_deferred() const { return defer_; }
    void note_stale() { stale_ = true; }
    bool stale() const { return stale_; }

private:
    static constexpr int kSlots = 64;
    // (versions are told apart in the whole process: rows taken on one
    // thread are copied on others)
    static uint64_t fresh_version() {
        static std::atomic<uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    uint64_t version_ = 0;

    bool steady_ = false;
    bool defer_ = false, stale_ = false;
    int slot_ = -1;
    int n_ = -1;
    unsigned alloc_ = 0, mark_ = 0;
    PropDefinitionP defs_[kSlots];
    PropValue pv_[kSlots];
    uint8_t ok_[kSlots];
};

}  // namespace zkobj

#endif
