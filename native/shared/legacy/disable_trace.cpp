// The old-module trace: bounded, clamped events under its mutex.
#include "shared/legacy/disable_trace.h"

#include "shared/ledger/sha256.h"

#include <algorithm>

namespace orvane_legacy_flow {

// Turns state numbers into diagnostics words and collects events in a bounded queue. The words sit
// in the order of the State values, so the two lists must change together. An event keeps its
// state number as given, and the mapping to a word happens only when stateWord is called.
const char* stateWord(uint32_t state) {
    static const char* const words[] = {"no_legacy_module",
                                        "metadata_only_preserved",
                                        "known_module_upgrade_available",
                                        "unknown_module_preserved",
                                        "inspection_failed",
                                        "known_module_pinned",
                                        "known_module_backed_up_and_disabled",
                                        "known_module_restored",
                                        "disabled_backup_retained",
                                        "restore_failed_backup_retained",
                                        "disabled_backup_recheck_failed",
                                        "legacy_module_reappeared"};
    return state <= legacy_module_reappeared ? words[state] : "inspection_failed";
}

void Trace::add(uint32_t candidateId, uint32_t markers, bool selected, uint32_t state, uint32_t code,
                uint32_t metadataErrorMask, const std::string& sha256) {
    const std::lock_guard lock(mutex);
    // Dropping the oldest first keeps add from growing the queue past 128, and truncated records
    // that something was lost.
    if (events.size() == capacity) {
        events.pop_front();
        truncated = true;
    }
    // Candidate 70000 is stored as 65535 and a mask of 0x1f as 0x1e.
    events.push_back({std::min<uint32_t>(candidateId, 65535), markers & 0x1fu, selected, state, code,
                      metadataErrorMask & 0x1eu, orvane_install::isLowerHex(sha256, 64) ? sha256 : std::string()});
}

} // namespace orvane_legacy_flow
