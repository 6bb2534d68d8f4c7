#pragma once
// OBS's own counters of its video thread and video output over one phase of the soak.

#include <cstdint>

namespace orvane::soak {

// The counters at one moment.
struct VideoCounters {
    uint32_t renderedFrames = 0; // frames OBS's video thread ran (obs_get_total_frames)
    uint32_t laggedFrames = 0;   // frames it could not run in time (obs_get_lagged_frames)
    uint32_t outputFrames = 0;   // frames the video output handled
    uint32_t skippedFrames = 0;  // frames the video output skipped
    static VideoCounters now();
};

// What happened between two readings, with the video thread's average frame time sampled once
// a second in between.
struct PhaseCounters {
    uint32_t renderedFrames = 0;
    uint32_t laggedFrames = 0;
    uint32_t outputFrames = 0;
    uint32_t skippedFrames = 0;
    double meanFrameMs = 0.0;  // mean of OBS's per-second average frame time
    double worstFrameMs = 0.0; // the largest of those per-second averages
    double processCpuMs = 0.0; // CPU time of the whole process (renderer threads included)
    // CPU time of the filter's analysis workers: the threads named with the workers' prefix, which
    // their session pools and helpers inherit.
    double workerCpuMs = 0.0;
};

// Waits seconds (at least one second), sampling OBS's average frame time each second, and returns
// the counters' change over that time. Call on a thread other than OBS's video thread.
PhaseCounters measurePhase(double seconds);

} // namespace orvane::soak
