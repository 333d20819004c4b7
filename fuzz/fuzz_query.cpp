// Fuzz target of the query and reaction notations and of file records: the
// first byte picks the road (SMARTS in the decoder's three query modes and
// the full one with unwrapping, and the written SMARTS of what was read;
// reaction SMILES; the string decoders that recognise what a text
// describes, as an ensemble, plain or as a query, or as a reaction (road 5,
// setting first byte / 8 % 3); a record of a file format found by its
// content, as an ensemble or a reaction), the rest is the text.  Failures
// are answers; only a crash, a sanitizer report or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "zorbek.h"

namespace {

bool start() {
    ZBinit(nullptr, 0, nullptr, 1, "fuzz", "fuzz", nullptr, 7);
    globcontrol.netaccess = 0;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = start();
    (void)started;
    if (size < 1) return 0;
    const unsigned road = data[0] % 8;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const unsigned query_flags[] = {0x40, 0x10, 0x80, 0x40 | 0x80000};
    if (road < 4) {
        zkit_ens *ens = ZBdecodeSmilesString(nullptr, text.c_str(), query_flags[road], nullptr,
                                             nullptr, nullptr);
        if (ens) {
            ZBneed(ZBPROP("E_SMARTS"), reinterpret_cast<zkit_majorobj *>(ens), 0, nullptr, nullptr);
            ZBdestroyEns(ens, nullptr);
        }
    } else if (road == 4) {
        zkit_reaction *rx = ZBdecodeReactionSmiles(nullptr, text.c_str(), 0, nullptr, nullptr,
                                                   nullptr);
        if (rx) ZBdestroyReaction(rx, nullptr);
    } else if (road >= 6) {
        // A record of a file format found by its content.
        void *r = ZBreadSingleStringRecord(nullptr, 0, 1, road == 6 ? READ_ENS : READ_REACTION,
                                           nullptr, text.data(), text.size(), nullptr);
        // (a record that holds no reaction comes as an ensemble in either scope)
        const auto *m = static_cast<const zkit_majorobj *>(r);
        const int cls = m && m->control && m->control->typedata ? m->control->typedata->pobjclass
                                                                : -1;
        if (cls == P_REACTION) ZBdestroyReaction(static_cast<zkit_reaction *>(r), nullptr);
        else if (cls == P_ENS) ZBdestroyEns(static_cast<zkit_ens *>(r), nullptr);
    } else if (data[0] / 8 % 3 == 2) {
        // The string decoder of reactions (the setting, first byte / 8).
        zkit_reaction *rx = ZBdecodeReactionFromString(nullptr, text.data(), ssize_t(text.size()),
                                                       0, nullptr, nullptr, nullptr);
        if (rx) ZBdestroyReaction(rx, nullptr);
    } else {
        zkit_ens *ens = ZBdecodeEnsFromString(nullptr, text.data(), ssize_t(text.size()),
                                              data[0] / 8 % 3 ? 0x40 : 0, nullptr, nullptr,
                                              nullptr);
        if (ens) ZBdestroyEns(ens, nullptr);
    }
    ZBresetError(-1);
    return 0;
}
