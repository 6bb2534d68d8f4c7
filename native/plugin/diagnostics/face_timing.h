#pragma once
// The face pipeline's timings of one filter: the stage times of every fresh face detection, the
// cycle and latency of face results, and the render thread's own face work (reading the face frame
// back, uploading a new result, motion estimation, the age of the masks drawn). Render pushes on
// OBS's graphics thread, each push holding the mutex briefly and allocating nothing; the snapshot
// copies the rings under the mutex and summarises them after releasing it.

#include "diagnostics/sample_ring.h"
#include "face/face_records.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace orvane::face_timing {

inline constexpr size_t kStageWindow = 512;
inline constexpr size_t kSeriesWindow = 2048;

template <size_t N>
using Ring = SampleRing<N>;

enum Series : size_t {
    MaskAge = 0,          // draw time minus the frame time of the result whose masks were drawn
    RecognitionCycle = 1, // between the frame times of two consecutive newer results
    ResultLatency = 2,    // from a result's frame time to the end of the first frame drawn with it
    Inference = 3,        // a fresh detection's inference time
    CpuMask = 4,          // a fresh detection's CPU mask stages summed
    Upload = 5,           // render's upload of a new face result
    CaptureRead = 6,      // render's mapping and copying of the face frame read back
    Motion = 7            // render's motion estimation of the frame
};
inline constexpr size_t kSeriesCount = 8;
inline constexpr std::array<const char*, kSeriesCount> seriesNames = {
    "mask_age_ms", "recognition_cycle_ms", "result_latency_ms", "inference_ms", "cpu_mask_ms",
    "upload_ms",   "capture_read_ms",      "motion_ms"};

// The JSON summary of one ring: {"samples", "total"} when empty, else with "p50", "p95", "max"
// (of the window) and "peak" (since the start).
template <size_t N>
nlohmann::json summary(const Ring<N>& ring);

class Recorder {
public:
    // Pushes one sample when it is finite and not negative.
    void record(Series series, double ms);
    // Records one face result; now is the end of the first frame drawn with it.
    void result(const FaceResult& face, SteadyTime now);
    // The face timing object of the diagnostics report and the replay output.
    nlohmann::json snapshot() const;

    // Copies of single rings (tests).
    Ring<kSeriesWindow> series(Series s) const;
    Ring<kStageWindow> stage(size_t index) const;

private:
    mutable std::mutex mutex_; // guards everything below
    std::array<Ring<kStageWindow>, kStageCount> stages_{};
    std::array<Ring<kSeriesWindow>, kSeriesCount> series_{};
    uint64_t revalidatedResults_ = 0;
    uint64_t resultsWithoutFace_ = 0;
    int64_t latestResultNs_ = 0; // frame time of the newest result seen; only grows
};

} // namespace orvane::face_timing
