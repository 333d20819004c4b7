// Shared pieces of the structure editors: list and slot locks kept across
// an edit, and the lookup of the implicit-atom mark.
#include <atomic>
#include <cstring>

#include "objects/zkit_edit_int.h"
#include "properties/zkit_propdata.h"
#include "runtime/zkit_perthread_int.h"

namespace zkedit {

ListLocks::ListLocks(zkit_ens *ens) : ens_(ens) {
    if (!ens) return;
    for_each_ens_list(ens, [&](zkit_control *) { n_++; });
    if (n_ <= 16) {
        lists_ = inline_lists_;
        was_ = inline_was_;
    } else {
        lists_ = static_cast<zkit_control **>(ZBmalloc(sizeof(zkit_control *) * n_));
        was_ = static_cast<uint8_t *>(ZBmalloc(static_cast<size_t>(n_)));
        if (!lists_ || !was_) {
            // Without room for the saved states only the fixed lists are
            // locked (the auxiliary lists may then be rebuilt).
            ZBfree(lists_);
            ZBfree(was_);
            lists_ = inline_lists_;
            was_ = inline_was_;
            n_ = 5;
        }
    }
    int i = 0;
    for_each_ens_list(ens, [&](zkit_control *c) {
        if (i >= n_) return;
        lists_[i] = c;
        was_[i] = c->status.locked;
        c->status.locked = 1;
        i++;
    });
    n_ = i;
}

void ListLocks::restore() {
    if (done_ || !ens_) return;
    done_ = true;
    for (int i = 0; i < n_; i++) lists_[i]->status.locked = was_[i];
    if (lists_ != inline_lists_) {
        ZBfree(lists_);
        ZBfree(was_);
    }
}

void SlotLock::take(const PropAccess &pac) {
    restore();
    if (pac.slot < 0 || !pac.ctl || !pac.ctl->propdesc) return;
    pac_ = pac;
    was_ = ZBsetPacLock(&pac_, 1);
    held_ = true;
}

bool SlotLock::take_if_valid(zkit_ens *ens, PropArg prop) {
    restore();
    PropAccess pac;
    ZBinitPac(&pac, nullptr);
    if (!ens || !ZBneedValid(prop, major(ens), nullptr, &pac)) return false;
    take(pac);
    return true;
}

void SlotLock::restore() {
    if (!held_) return;
    held_ = false;
    // The slot may have been detached meanwhile (a forced purge): only a
    // slot that still holds its definition gets its state back.
    if (pac_.ctl && pac_.ctl->propdesc && pac_.ctl->propdesc[pac_.slot].ps == pac_.ps)
        ZBsetPacLock(&pac_, was_);
}

PropDefinitionP implicit_definition() {
    // Found by its name once, then by its code; the name is checked, so that
    // a definition made again under another code is found anew.
    // A thread's answer holds while the names keep their generation.
    static constexpr const char *kName = "A_IMPLICIT";
    static std::atomic<int> known{0};
    struct Found {
        uint64_t generation = 0;  // 0: none
        PropDefinitionP ps = nullptr;
    };
    static constinit zkit::PerThread<Found> kept;
    Found &found = kept.get();
    const uint64_t generation = zbp::names_generation.load(std::memory_order_acquire);
    if (found.generation != 0 && found.generation == generation) return found.ps;
    auto keep = [generation, &found](PropDefinitionP ps) {
        found = {ps ? generation : 0, ps};
        return ps;
    };
    const int code = known.load(std::memory_order_relaxed);
    if (code > 0) {
        PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(code), 2);
        if (ps && ps->author.itemname && std::strcmp(ps->author.itemname, kName) == 0) return keep(ps);
    }
    PropDefinitionP ps = ZBgetPropDefinition(ZBPROP(kName), 2);
    if (ps) known.store(static_cast<int>(ZBgetPropCode(ps)), std::memory_order_relaxed);
    return keep(ps);
}

}  // namespace zkedit
