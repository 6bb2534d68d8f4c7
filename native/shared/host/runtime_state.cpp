// The host verdict state and its generation rules.
#include "shared/host/runtime_state.h"

#include <cstring>

namespace orvane_host {

// Opens a new generation with rendering off and returns its number, which the caller must hand
// back to store. The first call returns 1.
uint64_t RuntimeState::reset() {
    std::lock_guard lock(mutex_);
    renderingAllowed_.store(false, std::memory_order_release);
    closed_ = false;
    version_ = Version4{};
    code_ = code::notChecked;
    return ++generation_;
}

void RuntimeState::store(uint64_t generation, bool allowed, Version4 version, const char* code) {
    std::lock_guard lock(mutex_);
    // If start gets generation 1 and stop then runs, the state is closed at 2 and the late result
    // is dropped. If another start has reopened it at 3, closed_ is false again and only the
    // number keeps the old result out.
    if (closed_ || generation_ != generation)
        return;
    renderingAllowed_.store(allowed, std::memory_order_release);
    version_ = version;
    // Only the pointer is kept, so the text must outlive this object.
    code_ = code;
}

bool RuntimeState::start(const std::function<HostFacts()>& readFacts) noexcept {
    try {
        const uint64_t generation = reset();
        // Runs without the mutex, so stop and verdict needn't wait for a slow reader.
        const HostFacts facts = readFacts();
        const Evaluation evaluation = evaluate(facts, Policy::Candidates);
        store(generation, evaluation.admitted, evaluation.version, verdictCode(facts, evaluation));
        return renderAllowed();
    } catch (...) {
        fail();
        return false;
    }
}

bool RuntimeState::startWithoutCheck() noexcept {
    try {
        const uint64_t generation = reset();
        store(generation, false, Version4{}, code::installerContext);
    } catch (...) {
        fail();
    }
    return false;
}

void RuntimeState::stop() noexcept {
    try {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ++generation_;
        renderingAllowed_.store(false, std::memory_order_release);
        code_ = code::notChecked;
    } catch (...) {
        // The mutex could not be taken: nothing changes.
    }
}

void RuntimeState::fail() noexcept {
    try {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ++generation_;
        renderingAllowed_.store(false, std::memory_order_release);
        code_ = code::checkFailed;
    } catch (...) {
        // The flag is atomic, so rendering can be switched off even without the lock; the code and
        // generation stay as they were.
        renderingAllowed_.store(false, std::memory_order_release);
    }
}

HostVerdict RuntimeState::verdict() const noexcept {
    try {
        // Held so that code, flag and version come from the same moment.
        std::lock_guard lock(mutex_);
        return HostVerdict{std::strcmp(code_, code::notChecked) != 0, renderAllowed(), code_, version_};
    } catch (...) {
        return HostVerdict{true, false, code::checkFailed, Version4{}};
    }
}

} // namespace orvane_host
