/*
 * Holds one region between frames together with a speed-dependent low-pass filter on two points.
 * Each answer yields a raw and a filtered region; both must be finite, and the raw one decides
 * whether anything moves. A restart makes the next answer seed the filter, while placing a region
 * leaves the filter running.
 */
#include "body/region_follow.h"

#include "body/shape_ramps.h"

#include <algorithm>
#include <cmath>

namespace body_shape {
namespace {

constexpr float kTwoPi = 6.28318530717959f;

} // namespace

void RegionFollow::restart(const Region& region) {
    smoothed_ = false;
    place(region);
}

void RegionFollow::place(const Region& region) {
    region_ = region;
}

bool RegionFollow::answer(double seconds, const std::array<V2, 2>& aux) {
    const Region answered = regionFromPoints(aux[0], aux[1]);
    std::array<V2, 2> points = aux;
    // Runs before the early returns, so the filter also advances on answers that leave the region
    // in place.
    smooth(seconds, points, region_.size);
    const Region candidate = regionFromPoints(points[0], points[1]);
    if (!finiteRegion(answered) || !finiteRegion(candidate))
        return false;
    if (!regionMoves(region_, answered))
        return false;
    place(regionMoves(region_, candidate) ? candidate : answered);
    return true;
}

void RegionFollow::smooth(double seconds, std::array<V2, 2>& points, float size) {
    const float q = std::max(size, 1e-6f);
    // The first answer seeds the filter and leaves the points unchanged, so both regions are
    // equal.
    if (!smoothed_) {
        for (std::size_t i = 0; i < 2; ++i) {
            position_[i] = points[i] / q;
            velocity_[i] = {};
        }
        time_ = seconds;
        smoothed_ = true;
        return;
    }
    // The floor keeps the division defined when a time repeats or runs backwards.
    const float dt = static_cast<float>(std::max(seconds - time_, 1e-4));
    time_ = seconds;
    const float alphaD = 1.0f / (1.0f + 1.0f / (kTwoPi * 1.0f * dt));
    for (std::size_t i = 0; i < 2; ++i) {
        const V2 delta = points[i] / q - position_[i];
        velocity_[i] += (delta / dt - velocity_[i]) * alphaD;
        // Slow points are smoothed heavily and fast ones followed closely; speed is in region
        // sizes per second.
        const float cutoff = 0.01f + 10 * length(velocity_[i]);
        const float alpha = 1.0f / (1.0f + 1.0f / (kTwoPi * cutoff * dt));
        position_[i] += alpha * delta;
        points[i] = position_[i] * q;
    }
}

} // namespace body_shape
