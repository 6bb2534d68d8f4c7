#pragma once
// Wall time of a filter's video render callback, frame by frame. Written on OBS's graphics thread,
// read between phases while the filter is off the source (or under the timer's own lock).

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace orvane::soak {

struct CallbackSummary {
    size_t frames = 0;
    double medianMs = 0.0;
    double p99Ms = 0.0;
    double maxMs = 0.0;
};

class CallbackTimer {
public:
    void record(std::chrono::steady_clock::duration took);
    // The frames recorded since the last take, summarised; starts a new window.
    CallbackSummary take();

private:
    std::mutex mutex_;
    std::vector<double> milliseconds_;
};

// Times one call of body into the timer.
template <class Body>
void timed(CallbackTimer& timer, Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    timer.record(std::chrono::steady_clock::now() - start);
}

} // namespace orvane::soak
