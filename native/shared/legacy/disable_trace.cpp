// The old-module trace: bounded, clamped events under its mutex.
#include "shared/legacy/disable_trace.h"

#include "shared/ledger/sha256.h"

#include <algorithm>

namespace orvane_legacy_flow {

const char* stateWord(uint32_t state) {
    static const char* const words[] = {"no_legacy_dll",
                                        "metadata_only_preserved",
                                        "known_dll_upgrade_available",
                                        "unknown_dll_preserved",
                                        "inspection_failed",
                                        "known_dll_pinned",
                                        "known_dll_backed_up_and_disabled",
                                        "known_dll_restored",
                                        "disabled_backup_retained",
                                        "restore_failed_backup_retained",
                                        "disabled_backup_recheck_failed",
                                        "legacy_dll_reappeared"};
    return state <= legacy_module_reappeared ? words[state] : "inspection_failed";
}

void Trace::add(uint32_t candidateId, uint32_t markers, bool selected, uint32_t state, uint32_t code,
                uint32_t metadataErrorMask, const std::string& sha256) {
    const std::lock_guard lock(mutex);
    if (events.size() == capacity) {
        events.pop_front();
        truncated = true;
    }
    events.push_back({std::min<uint32_t>(candidateId, 65535), markers & 0x1fu, selected, state, code,
                      metadataErrorMask & 0x1eu, orvane_install::isLowerHex(sha256, 64) ? sha256 : std::string()});
}

} // namespace orvane_legacy_flow
