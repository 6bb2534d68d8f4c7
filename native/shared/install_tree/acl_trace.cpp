/*
 * Keeps the latest refused permission checks in a fixed ring of 64 events and turns them into
 * words and numbers for diagnostics. Checks call record through the one shared trace; readers take
 * a copy, oldest first, or the JSON section. One mutex guards the ring, its counters and the
 * truncated mark. Recording never lets a failed lock disturb the check that reports.
 */
#include "shared/install_tree/acl_trace.h"

#include "shared/install_tree/trace_section.h"
#include "shared/install_tree/trusted_sids.h"

#include <system_error>

namespace orvane_acl {

// The table is indexed by the enum's number, so its order must follow Role; 0 and anything above 5
// give "unknown".
const char* roleWord(uint32_t role) {
    static constexpr const char* kWords[] = {"unknown", "ancestor", "obs_root", "descendant", "file", "runtime_stage"};
    return role >= 1 && role <= 5 ? kWords[role] : kWords[0];
}

const char* reasonWord(uint32_t reason) {
    // Indexed by the number of the Reason, so a new reason needs its word at the same position and
    // a higher bound below.
    static constexpr const char* kWords[] = {
        "none",          "read_security",         "untrusted_owner", "null_dacl",   "read_ace",
        "malformed_ace", "unsupported_write_ace", "untrusted_write", "invalid_sid", "redirection_guard_unavailable",
        "symbolic_link"};
    return reason <= 10 ? kWords[reason] : "unknown";
}

void Trace::record(const Event& event) {
    if (event.reason == none)
        return;
    try {
        const std::lock_guard lock(mutex_);
        ring_[next_] = event;
        // next_ is the slot to write next. Once the ring is full it is also the slot of the oldest
        // event, which the next record overwrites.
        next_ = (next_ + 1) % kCapacity;
        if (count_ < kCapacity)
            ++count_;
        else
            truncated_ = true;
    } catch (const std::system_error&) {
        // A lock that cannot be taken loses the event, never the check.
    }
}

void Trace::clear() {
    const std::lock_guard lock(mutex_);
    ring_ = {};
    count_ = 0;
    next_ = 0;
    truncated_ = false;
}

Trace::Snapshot Trace::snapshot() const {
    const std::lock_guard lock(mutex_);
    return snapshotLocked();
}

// The caller must hold mutex_; locking here again would be undefined for a std::mutex.
Trace::Snapshot Trace::snapshotLocked() const {
    Snapshot copy;
    copy.truncated = truncated_;
    // After 66 events next_ is 2, so reading starts at slot 2 with the third event, wraps at i =
    // 62 to slot 0 and ends at slot 1 with the newest. Before the ring is full, slot 0 is the
    // oldest.
    const size_t oldest = count_ < kCapacity ? 0 : next_;
    for (size_t i = 0; i < count_; ++i)
        copy.events.push_back(ring_[(oldest + i) % kCapacity]);
    return copy;
}

std::string Trace::json() const {
    return orvane_win_security::traceSection(
        "fixed_acl_categories_and_numbers_only", mutex_, [this](nlohmann::ordered_json& events) {
            // Uses the variant that doesn't lock, since mutex_ is handed to traceSection for this
            // section.
            const Snapshot copy = snapshotLocked();
            for (const Event& e : copy.events)
                events.push_back({{"role", roleWord(e.role)},
                                  {"reason", reasonWord(e.reason)},
                                  {"owner", orvane_win_security::principalWord(e.owner)},
                                  {"trustee", orvane_win_security::principalWord(e.trustee)},
                                  {"depth", e.depth},
                                  {"allow_create_children", e.allowCreateChildren},
                                  {"shared_metadata_candidate", e.sharedMetadataCandidate},
                                  {"shared_metadata_granted", e.sharedMetadataGranted},
                                  {"readonly_shared_proof", e.readOnlySharedProof},
                                  {"errno", e.errorNumber},
                                  {"ace_index", e.aceIndex},
                                  {"ace_type", e.aceType},
                                  {"ace_flags", e.aceFlags},
                                  {"raw_mask", e.rawMask},
                                  {"mapped_mask", e.mappedMask},
                                  {"dangerous_mask", e.dangerousMask}});
            return copy.truncated;
        });
}

Trace& aclTrace() {
    // Created on first use; the language makes that initialization safe between threads.
    static Trace trace;
    return trace;
}

} // namespace orvane_acl
