#pragma once
// Stand-in for a named auto-reset event: a POSIX named semaphore, created exclusively with mode
// 0600 by its owner and unlinked when the owner releases it. Signalling an already signalled event
// leaves it signalled once; a wait consumes the signal.

#include <chrono>
#include <semaphore.h>
#include <string>

namespace platform_event {

enum class WaitResult { Signalled, TimedOut, Failed };

class NamedEvent {
public:
    NamedEvent() = default;
    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&& other) noexcept;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    ~NamedEvent();

    // Creates the event `name`, not signalled; fails when the name exists. `err` gets the errno.
    static NamedEvent create(const std::string& name, int* err = nullptr);
    // Opens the existing event `name`.
    static NamedEvent open(const std::string& name, int* err = nullptr);

    bool valid() const noexcept { return sem_ != SEM_FAILED; }

    bool signal() noexcept;
    WaitResult wait(std::chrono::milliseconds timeout) noexcept;

    void release() noexcept;

private:
    sem_t* sem_ = SEM_FAILED;
    std::string unlinkName_; // set on the creator's side only
};

} // namespace platform_event
