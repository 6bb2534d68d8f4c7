#pragma once
// The process-wide host verdict state: one check per module load, a rendering flag read lock-free
// every frame, and a generation counter and closed flag so that a result computed before a stop
// or a failure is never stored.

#include "shared/host/host_verdict.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace orvane_host {

class RuntimeState {
public:
    // Resets and opens the state, reads the facts with readFacts outside the lock, judges them
    // and stores the result unless a stop or failure intervened. Returns the rendering flag.
    // Never throws: a failing reader records check_failed.
    bool start(const std::function<HostFacts()>& readFacts) noexcept;
    // The build without a runtime check: the same reset, then installer_context.
    bool startWithoutCheck() noexcept;
    // Closes the state: not_checked, rendering off; the version keeps its value.
    void stop() noexcept;
    // Records check_failed unconditionally and closes the state.
    void fail() noexcept;

    bool renderAllowed() const noexcept { return renderingAllowed_.load(std::memory_order_acquire); }
    HostVerdict verdict() const noexcept;

private:
    uint64_t reset();
    void store(uint64_t generation, bool allowed, Version4 version, const char* code);

    std::atomic<bool> renderingAllowed_{false}; // written only under mutex_
    mutable std::mutex mutex_;
    uint64_t generation_ = 0;
    bool closed_ = true;
    Version4 version_;
    const char* code_ = code::notChecked;
};

} // namespace orvane_host
