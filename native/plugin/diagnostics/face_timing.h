#pragma once
// Timing rings of the face pipeline as the render road measures it: the face texture and motion
// work per frame, the delay from a new face result's upload to its draw, the age of the masks
// drawn, the read-back copy of each face input, and the face results that reached render. Render
// appends on OBS's graphics thread; the diagnostics report reads copies from any thread.

#include "face/face_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace orvane::face_timing {

class Recorder {
public:
    static constexpr size_t kRing = 2048;
    enum Series : size_t { FaceExtras = 0, UploadDelay = 1, MaskAge = 2, Capture = 3 };
    static constexpr size_t kSeries = 4;

    struct Ring {
        std::array<double, kRing> samples{};
        size_t count = 0;
        size_t next = 0;
        double peak = 0;
    };

    // Appends one sample in milliseconds; values that are not finite or negative are ignored.
    void record(Series series, double ms);
    // Counts one face result that reached render and keeps its inference time.
    void result(const FaceResult& face, SteadyTime now);

    Ring ring(Series series) const;
    uint64_t results() const;

private:
    mutable std::mutex mutex_; // guards everything below
    std::array<Ring, kSeries> rings_{};
    uint64_t results_ = 0;
    double lastInferenceMs_ = 0;
    double lastResultAgeMs_ = 0;
};

} // namespace orvane::face_timing
