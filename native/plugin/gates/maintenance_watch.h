#pragma once
// Watches a started maintenance program without blocking: the process (a pidfd of the child) and
// the private ready signal, turned into one result per poll for the panel's dispatcher.

#include "shared/maintenance/ready_event.h"

#include <memory>

namespace orvane_maintenance {

// What poll reports.
enum PollResult : int {
    kNothingNew = 0, // still running, or nothing to watch
    kConfirmed = 1,  // the user confirmed in the maintenance program; reported once
    kCancelled = 2,  // ended with exit code 2
    kFailed = 3,     // another exit code, 0 before the confirmation, or the watch itself failed
    kFinished = 4,   // ended with exit code 0 after the confirmation
    kHandedOver = 5, // ended with exit code 3 after the confirmation
};

// Exit codes of the maintenance program.
inline constexpr int kExitFinished = 0;
inline constexpr int kExitCancelled = 2;
inline constexpr int kExitHandedOver = 3;

class Watch {
public:
    // Owns the process descriptor and the event; awaiting is set.
    Watch(int processFd, std::unique_ptr<ReadyEvent> event);
    ~Watch(); // detach
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Never blocks. Used by one thread at a time.
    int poll();
    // Closes the process descriptor, removes the event and clears the flags.
    void detach();

    // Set from the start until the program ends in a way that settles the operation; still set
    // after it handed over to its second stage.
    bool awaiting() const { return awaiting_; }

private:
    void release(); // closes both handles, keeps the flags

    int process_ = -1;
    std::unique_ptr<ReadyEvent> event_;
    bool awaiting_ = false;
    bool confirmed_ = false;
    bool handedOver_ = false;
};

} // namespace orvane_maintenance
