#pragma once
// The record of what happened to old copies of the module during one installer run, for the
// diagnostics file: at most 128 events, oldest dropped first, shared with the export thread.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace orvane_legacy_flow {

enum State : uint32_t {
    no_legacy_module = 0,
    metadata_only_preserved = 1,
    known_module_upgrade_available = 2,
    unknown_module_preserved = 3,
    inspection_failed = 4,
    known_module_pinned = 5,
    known_module_backed_up_and_disabled = 6,
    known_module_restored = 7,
    disabled_backup_retained = 8,
    restore_failed_backup_retained = 9,
    disabled_backup_recheck_failed = 10,
    legacy_module_reappeared = 11,
};

// The diagnostics word of a state; "inspection_failed" above 11.
const char* stateWord(uint32_t state);

struct Trace {
    struct Event {
        uint32_t candidateId = 0; // at most 65535
        uint32_t markers = 0;     // bits 1, 2, 4, 8, 16 only
        bool selected = false;
        uint32_t state = 0;
        uint32_t code = 0;              // the failing call's errno
        uint32_t metadataErrorMask = 0; // bits 2, 4, 8, 16 only
        std::string pluginSha256;       // a valid digest or empty
    };
    static constexpr size_t capacity = 128;

    std::deque<Event> events;
    bool truncated = false;
    mutable std::mutex mutex;

    void add(uint32_t candidateId, uint32_t markers, bool selected, uint32_t state, uint32_t code,
             uint32_t metadataErrorMask, const std::string& sha256);
};

} // namespace orvane_legacy_flow
