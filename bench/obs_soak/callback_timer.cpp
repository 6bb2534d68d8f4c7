// Per-frame callback times and their summary.
#include "callback_timer.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace orvane::soak {

// Seconds and nanoseconds are folded into one millisecond figure: 2 s and 500000 ns give 2000.5. A
// caller subtracts two readings taken on the same thread.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void CallbackTimer::record(const CallbackCost& cost) {
    const double ms = std::chrono::duration<double, std::milli>(cost.wall).count();
    // Both vectors grow under one lock, so they keep equal lengths; take() relies on that when it
    // reads cpu.back() after checking only window.
    std::lock_guard lock(mutex_);
    milliseconds_.push_back(ms);
    cpuMilliseconds_.push_back(cost.cpuMs);
    allocatingFrames_ += cost.allocations > 0 ? 1u : 0u;
    allocations_ += cost.allocations;
}

CallbackSummary CallbackTimer::take() {
    std::vector<double> window, cpu;
    CallbackSummary summary;
    {
        // Swapping with empty vectors starts the new window and keeps the lock short, as the
        // sorting happens after it is released.
        std::lock_guard lock(mutex_);
        window.swap(milliseconds_);
        cpu.swap(cpuMilliseconds_);
        summary.allocatingFrames = std::exchange(allocatingFrames_, 0);
        summary.allocations = std::exchange(allocations_, 0);
    }
    summary.frames = window.size();
    // With no samples the zeros stand; back() and the clamp below need at least one element.
    if (window.empty())
        return summary;
    std::sort(window.begin(), window.end());
    std::sort(cpu.begin(), cpu.end());
    // Nearest rank.
    const auto rank = [](const std::vector<double>& sorted, double share) {
        // Ranks count from 1: for 200 samples a share of 0.99 gives rank 198, read at index 197.
        const size_t index = static_cast<size_t>(std::ceil(share * static_cast<double>(sorted.size())));
        return sorted[std::clamp<size_t>(index, 1, sorted.size()) - 1];
    };
    summary.medianMs = rank(window, 0.5);
    summary.p99Ms = rank(window, 0.99);
    summary.maxMs = window.back();
    summary.cpuMedianMs = rank(cpu, 0.5);
    summary.cpuP99Ms = rank(cpu, 0.99);
    summary.cpuMaxMs = cpu.back();
    return summary;
}

} // namespace orvane::soak
