#pragma once
// The bounded retry engine of replace, remove and the open of a file flush: it retries only
// sharing and locking failures, only while the owner of the tree re-validates the situation
// before each retry, only while target and staged file keep the identities of the first attempt,
// and only with a fixed schedule of waits. Each failure is probed (who holds the file), and every
// report that needed or exhausted retries goes to a process-wide bounded trace.

#include "shared/install_tree/file_identity.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane_replace_retry {

enum Op : uint32_t { replace = 0, remove = 1, flush_open = 2 };

// The step of an attempt that failed.
enum Step : uint32_t { target_stat = 0, target_open = 1, source_open = 2, commit = 3 };

enum Outcome : uint32_t {
    recovered = 0,
    exhausted = 1,
    not_transient = 2,
    target_read_only = 3,
    target_identity_unavailable = 4,
    single_attempt = 5,
    aborted_by_recheck = 6,
    aborted_by_security_check = 7,
};

const char* opWord(uint32_t op);         // "flush_open" for any value above 1
const char* stepWord(uint32_t step);     // "commit" for any value above 2
const char* outcomeWord(uint32_t value); // "unknown" above 7

// A failed attempt: its step and errno.
struct Failure {
    uint32_t step = commit;
    uint32_t error = 0;
};

// nothing: the attempt succeeded.
using AttemptResult = std::optional<Failure>;

// What the first attempt saw; every retry must see the same.
struct Pins {
    orvane_win_security::FileIdentity target;
    bool targetKnown = false;
    orvane_win_security::FileIdentity source; // for remove: the file as opened for deletion
    bool sourceKnown = false;
    bool targetReadOnly = false;
};

struct Occupant {
    std::string word; // a fixed process word or "other"
    uint32_t appType = 0;
    bool installerItself = false;
};

inline constexpr uint32_t kAllOnes = 0xFFFFFFFFU;

struct Probe {
    bool present = false;
    bool stage = false;      // the staged file, not the target, was probed
    uint32_t attributes = 0; // file type and mode bits; all ones when unreadable
    uint32_t exclusiveOpenError = 0;
    uint32_t deleteOpenError = 0;
    uint32_t writeOpenError = 0;
    uint32_t restartManagerStatus = kAllOnes; // all ones: no list was made
    uint32_t occupantCount = 0;               // every process found, even beyond the kept ones
    std::vector<Occupant> occupants;          // at most kMaxOccupants

    static constexpr size_t kMaxOccupants = 8;

    // The diagnostics object ("null" for an absent probe).
    std::string json() const;
};

struct Report {
    uint32_t op = replace;
    uint32_t targetId = 0;
    uint32_t attempts = 0;
    uint32_t waitedMs = 0;
    bool restoring = false;
    bool succeeded = false;
    uint32_t firstError = 0;
    uint32_t lastStep = commit;
    uint32_t lastError = 0;
    uint32_t outcome = recovered;
    Probe firstProbe;
    Probe finalProbe;

    // The lines appended to the user's error text: retries and waiting, the read-only line, and
    // what the probe found about the file's occupants. Empty when none applies.
    std::string explain() const;
};

// Waits before attempts 2 to 11, in milliseconds (26 seconds in all).
inline constexpr std::array<uint32_t, 10> waits{100, 200, 400, 800, 1500, 3000, 5000, 5000, 5000, 5000};
inline constexpr uint32_t kMaxAttempts = 11;

// Whether an errno may pass while the retries wait: access refused (EACCES, EPERM), the file in
// use (EBUSY, ETXTBSY) or locked (EAGAIN).
bool isTransient(uint32_t error);

class Trace {
public:
    static constexpr size_t kCapacity = 32;

    // Keeps a copy; the oldest is dropped beyond kCapacity and the trace marked truncated.
    void add(const Report& report);
    void clear();

    struct Snapshot {
        std::vector<Report> reports;
        bool truncated = false;
    };
    Snapshot snapshot() const;

    // The diagnostics section: "events", "partial", "privacy", "schema" 1, "truncated". Only tries
    // the lock: when it is busy the section is partial, without events.
    std::string json() const;

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
    bool truncated_ = false;
};

Trace& trace();

// Runs one operation: attempt(pins) → AttemptResult (may throw), probeFor(failure) → Probe,
// recheck() (throws to stop), wait(milliseconds). An exception of the first attempt leaves at once
// without a report; one of a retry or of the recheck is traced with its outcome and rethrown.
template <class Attempt, class ProbeFor, class Recheck, class Wait>
Report run(Op op, uint32_t targetId, bool restoring, bool retryEnabled, Attempt&& attempt, ProbeFor&& probeFor,
           Recheck&& recheck, Wait&& wait, Trace& traceTo) {
    Report report;
    report.op = op;
    report.targetId = targetId;
    report.restoring = restoring;
    Pins pins;

    report.attempts = 1;
    AttemptResult result = attempt(pins);
    if (!result) {
        report.succeeded = true;
        return report;
    }
    Failure last = *result;
    report.lastStep = last.step;
    report.lastError = last.error;
    report.firstError = last.error;
    report.firstProbe = probeFor(last);

    for (;;) {
        uint32_t outcome = recovered;
        if (!isTransient(report.lastError))
            outcome = not_transient;
        else if (report.attempts == 1 && !retryEnabled)
            outcome = single_attempt;
        else if (pins.targetReadOnly)
            outcome = target_read_only;
        else if (!pins.targetKnown)
            outcome = target_identity_unavailable;
        else if (report.attempts >= kMaxAttempts)
            outcome = exhausted;
        else {
            const uint32_t milliseconds = waits[report.attempts - 1];
            wait(milliseconds);
            report.waitedMs += milliseconds;
            try {
                recheck();
            } catch (...) {
                report.outcome = aborted_by_recheck;
                traceTo.add(report);
                throw;
            }
            ++report.attempts;
            try {
                result = attempt(pins);
            } catch (...) {
                report.outcome = aborted_by_security_check;
                traceTo.add(report);
                throw;
            }
            if (!result) {
                report.succeeded = true;
                report.outcome = recovered;
                traceTo.add(report);
                return report;
            }
            last = *result;
            report.lastStep = last.step;
            report.lastError = last.error;
            continue;
        }
        report.outcome = outcome;
        if (report.attempts >= 2)
            report.finalProbe = probeFor(last);
        traceTo.add(report);
        return report;
    }
}

} // namespace orvane_replace_retry
