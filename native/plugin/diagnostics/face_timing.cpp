#include "diagnostics/face_timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane::face_timing {

void Recorder::record(Series series, double ms) {
    if (!std::isfinite(ms) || ms < 0)
        return;
    std::lock_guard lock(mutex_);
    Ring& r = rings_[series];
    r.samples[r.next] = ms;
    r.next = (r.next + 1) % kRing;
    r.count = std::min(r.count + 1, kRing);
    r.peak = std::max(r.peak, ms);
}

void Recorder::result(const FaceResult& face, SteadyTime now) {
    const double age = std::chrono::duration<double, std::milli>(now - face.time).count();
    std::lock_guard lock(mutex_);
    ++results_;
    lastInferenceMs_ = face.inferenceMs;
    lastResultAgeMs_ = age;
}

Recorder::Ring Recorder::ring(Series series) const {
    std::lock_guard lock(mutex_);
    return rings_[series];
}

uint64_t Recorder::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

} // namespace orvane::face_timing
