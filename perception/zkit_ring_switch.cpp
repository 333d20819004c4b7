// The boolean switches of the ring rules' parameter lists, kept per thread
// with the lists they were read from (the ring properties, the stereo
// loader's own aromaticity and the SMILES writer's ring roads read them
// through this one memo).
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "perception/zkit_ring_int.h"
#include "runtime/zkit_malloc_int.h"
#include "runtime/zkit_perthread_int.h"

namespace {

// One answer and the list it was read from: a shared text held, or a copy
// of any other text.
struct Kept {
    zkmem::HeldText held;
    std::string text;
    bool used = false, shared = false, value = false;
};

// The few lists a switch is read from (a definition's list and a thread's
// own, the lists of the ring counts) rarely change: per switch the answers
// for the last four, the oldest replaced first.
constexpr size_t kSwitches = 3, kKept = 4;
struct Memo {
    std::array<std::array<Kept, kKept>, kSwitches> kept;
    std::array<uint8_t, kSwitches> next{};
};
constinit zkit::PerThread<Memo> memos;

const char *const kNames[kSwitches] = {"strict", "exodb1pe", "countenvelopes"};

}  // namespace

bool zkring::ring_switch(const char *list, RingSwitch s) {
    const size_t i = static_cast<size_t>(s);
    // (no list reads as an empty one: every switch off)
    const char *text = list ? list : "";
    Memo *m = memos.try_get();
    if (!m) return ZBgetBooleanPropCompParameter(text, kNames[i], 0, nullptr) != 0;
    std::array<Kept, kKept> &kept = m->kept[i];
    const bool shared = zkmem::is_shared_text(text);
    for (const Kept &k : kept)
        if (k.used && (shared ? k.held.is(text) : !k.shared && std::strcmp(k.text.c_str(), text) == 0))
            return k.value;
    const bool v = ZBgetBooleanPropCompParameter(text, kNames[i], 0, nullptr) != 0;
    Kept &k = kept[m->next[i]++ % kKept];
    k.used = false;
    if (shared) {
        k.held.hold(text);
        k.shared = k.held.any();
        k.used = k.shared;
        k.text.clear();
    } else {
        k.held.hold(nullptr);
        k.shared = false;
        // (a copy that cannot be made leaves the answer unkept)
        try {
            k.text = text;
            k.used = true;
        } catch (...) {
        }
    }
    k.value = v;
    return v;
}
