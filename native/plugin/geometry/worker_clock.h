#pragma once
// Time helpers of the geometry worker's frame: steady-clock nanoseconds of a capture time,
// differences that saturate instead of overflowing, and elapsed milliseconds of a stage.

#include "face/face_records.h"

#include <chrono>
#include <cstdint>
#include <limits>

namespace orvane::geometry {

inline std::int64_t captureNanos(SteadyTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Capture time in seconds of the steady clock: the time base of streamer recognition.
inline double captureSeconds(const FaceInput& input) {
    return static_cast<double>(captureNanos(input.captureTime)) / 1e9;
}

// a - b, saturated at the 64-bit limits.
inline std::int64_t nanosBetween(std::int64_t a, std::int64_t b) {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(a, b, &d))
        return a > b ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return d;
}

inline double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace orvane::geometry
