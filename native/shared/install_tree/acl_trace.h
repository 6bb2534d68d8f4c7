#pragma once
// The process-wide, bounded record of refused ownership and permission checks, kept as fixed
// categories and numbers only (no path, no user name) for the installer's diagnostics file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orvane_acl {

// The role of the checked object.
enum Role : uint32_t { ancestor = 1, obs_root = 2, descendant = 3, file = 4, runtime_stage = 5 };

// Why a check refused.
enum Reason : uint32_t {
    none = 0,
    read_security = 1,
    untrusted_owner = 2,
    null_dacl = 3,
    read_ace = 4,
    malformed_ace = 5,
    unsupported_write_ace = 6,
    untrusted_write = 7,
    invalid_sid = 8,
    redirection_guard_unavailable = 9,
    symbolic_link = 10, // a link met where a folder or file of the tree stands; never followed
};

const char* roleWord(uint32_t role);     // "unknown" outside 1..5
const char* reasonWord(uint32_t reason); // "unknown" above 10

// One refusal. The permission entries examined are the group class (index 0) and the class of
// everybody else (index 1); masks are permission bits.
struct Event {
    uint32_t role = 0;
    uint32_t reason = 0;
    uint32_t owner = 0;   // principal kind of the owner
    uint32_t trustee = 0; // principal kind of the entry examined, 0 when none
    uint32_t depth = 0;   // components between the checked folder and the install root
    bool allowCreateChildren = false;
    bool sharedMetadataCandidate = false;
    bool sharedMetadataGranted = false;
    bool readOnlySharedProof = false;
    uint32_t errorNumber = 0;
    uint32_t aceIndex = 0;
    uint32_t aceType = 0;
    uint32_t aceFlags = 0;
    uint32_t rawMask = 0;
    uint32_t mappedMask = 0;
    uint32_t dangerousMask = 0;
};

class Trace {
public:
    static constexpr size_t kCapacity = 64;

    // Keeps a copy; once full, the oldest is overwritten and the trace marked truncated. Nothing
    // is recorded for reason none, or when the lock cannot be taken.
    void record(const Event& event);
    // Forgets every event and the truncated mark.
    void clear();

    struct Snapshot {
        std::vector<Event> events; // oldest first
        bool truncated = false;
    };
    Snapshot snapshot() const;

    // The diagnostics section: "events", "partial" (the lock was busy: no events), "privacy",
    // "schema" 1, "truncated". Only tries the lock.
    std::string json() const;

private:
    Snapshot snapshotLocked() const;

    mutable std::mutex mutex_;
    std::array<Event, kCapacity> ring_{};
    size_t count_ = 0;
    size_t next_ = 0;
    bool truncated_ = false;
};

Trace& aclTrace();

} // namespace orvane_acl
