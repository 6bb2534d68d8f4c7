#pragma once
// A filter's video render callback, frame by frame: its wall time, the CPU time of the calling thread
// (what the callback itself costs, whatever the renderer's own threads do meanwhile) and the heap
// allocations it made. Written on OBS's graphics thread, read between phases while the filter is off
// the source (or under the timer's own lock).

#include "allocation_counter.h"
#include "shader_compiles.h"

#include <atomic>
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
    double cpuMedianMs = 0.0;
    double cpuP99Ms = 0.0;
    double cpuMaxMs = 0.0;
    size_t allocatingFrames = 0; // frames whose callback allocated on the heap
    size_t allocations = 0;
};

// What one call cost.
struct CallbackCost {
    std::chrono::steady_clock::duration wall{};
    double cpuMs = 0.0;
    size_t allocations = 0;
};

class CallbackTimer {
public:
    void record(const CallbackCost& cost);
    // The frames recorded since the last take, summarised; starts a new window.
    CallbackSummary take();
    // While on, the callbacks' allocations print their call stacks (see traceThreadAllocations);
    // off until the warm-up is over.
    void traceAllocations(bool on) { tracing_.store(on); }
    bool tracingAllocations() const { return tracing_.load(); }

private:
    std::atomic<bool> tracing_{false};
    std::mutex mutex_;
    std::vector<double> milliseconds_;
    std::vector<double> cpuMilliseconds_;
    size_t allocatingFrames_ = 0;
    size_t allocations_ = 0;
};

// CPU time of the calling thread in milliseconds.
double threadCpuMs();

// Times one call of body into the timer.
template <class Body>
void timed(CallbackTimer& timer, Body&& body) {
    const size_t allocations = bench::threadAllocationCount();
    const double cpu = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    bench::traceThreadAllocations(timer.tracingAllocations());
    markInCallback(true);
    body();
    markInCallback(false);
    bench::traceThreadAllocations(false);
    CallbackCost cost;
    cost.wall = std::chrono::steady_clock::now() - start;
    cost.cpuMs = threadCpuMs() - cpu;
    cost.allocations = bench::threadAllocationCount() - allocations;
    timer.record(cost);
}

} // namespace orvane::soak
