#pragma once
// Small per-panel records of the panel host: whether a panel is closed and which completions still
// belong to it, and the five-second wait for a still frame.

#include <chrono>
#include <cstdint>

namespace orvane {

struct EmbeddedLifetime {
    bool closed = false;
    uint32_t pending = 0;    // operations started and not yet completed
    uint64_t generation = 1; // moves once when the panel closes

    // Starts an operation and returns its token.
    uint64_t begin() {
        ++pending;
        return generation;
    }
    // Ends an operation; true when its result still belongs to the open panel.
    bool complete(uint64_t token) {
        if (pending > 0)
            --pending;
        return !closed && token == generation;
    }
    // True the first time only.
    bool close() {
        if (closed)
            return false;
        closed = true;
        ++generation;
        return true;
    }
};

struct EmbeddedFrameWait {
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kLimit{5};

    uint64_t id = 0;
    Clock::time_point deadline{};

    void begin(uint64_t request, Clock::time_point now) {
        id = request;
        deadline = now + kLimit;
    }
    bool accept(uint64_t request, Clock::time_point now) const { return id != 0 && id == request && now < deadline; }
    // The id once its deadline has passed, then 0.
    uint64_t expire(Clock::time_point now) {
        if (id == 0 || now < deadline)
            return 0;
        const uint64_t expired = id;
        id = 0;
        return expired;
    }
};

} // namespace orvane
