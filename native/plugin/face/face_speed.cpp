/*
 * Turns the meshes of consecutive results into a movement speed, and that speed with the measured
 * cadence into the time a result may stay on screen. SpeedTracker::update matches faces by track
 * id to the marks left by its previous call and then replaces those marks, so a face gets a speed
 * only when 10 to 500 ms of capture time lie between the two. The free functions keep no state.
 */
#include "face/face_speed.h"

#include <algorithm>
#include <cmath>

namespace orvane {
namespace face_detail {

void SpeedTracker::clear() {
    speedMarks_.clear();
    trackSpeeds_.clear();
}

void SpeedTracker::update(FaceResult& result, const FaceInput& input) {
    trackSpeeds_.clear();
    if (result.tracks.empty()) {
        result.speed = -1.0f;
        speedMarks_.clear();
        return;
    }
    const double W = input.width, H = input.height;
    bool unknown = false;
    double fastest = 0.0;
    std::vector<SpeedMark> next;
    const std::size_t faces = std::min(result.meshes.size(), result.tracks.size());
    for (std::size_t i = 0; i < faces; ++i) {
        const Mesh& mesh = result.meshes[i];
        const std::uint64_t id = result.tracks[i].id;
        const double faceWidth =
            std::hypot(double{mesh[234].x - mesh[454].x} * W, double{mesh[234].y - mesh[454].y} * H);
        double speed = -1.0;
        if (faceWidth > 8.0) {
            for (const SpeedMark& mark : speedMarks_) {
                if (mark.trackId != id)
                    continue;
                const double dt =
                    std::chrono::duration<double, std::milli>(input.captureTime - mark.captureTime).count();
                if (dt < 10.0 || dt > 500.0)
                    continue;
                double sum = 0.0;
                for (std::size_t k = 0; k < kMeshPoints; k += 7)
                    sum +=
                        std::hypot(double{mesh[k].x - mark.points[k].x} * W, double{mesh[k].y - mark.points[k].y} * H);
                // The stride of 7 gives the 69 points of the divisor. A sum of 138 px on a 200 px
                // wide face after 50 ms is 2 px on average, 1 percent of the width, so speed 2.
                speed = sum / 69.0 / faceWidth * 100.0 * 100.0 / dt;
            }
        }
        if (!(speed >= 0.0)) {
            unknown = true;
        } else {
            trackSpeeds_.emplace_back(id, static_cast<float>(speed));
            fastest = std::max(fastest, speed);
        }
        // Marked even when its speed is unknown, so that the next result has something to measure
        // from.
        next.push_back(SpeedMark{id, mesh, input.captureTime});
    }
    if (result.meshes.size() != result.tracks.size())
        unknown = true; // a face without its mesh
    result.speed = unknown ? -1.0f : static_cast<float>(fastest);
    speedMarks_ = std::move(next);
}

} // namespace face_detail

double faceCadenceHoldMs(float intervalMs, float latencyMs) {
    if (!(intervalMs > 0.0f) || !(latencyMs >= 0.0f))
        return 180.0;
    const double interval = intervalMs;
    return std::max(180.0, interval + double{latencyMs} + std::max(34.0, interval));
}

double faceExpectedIntervalMs(double frameGapMs, double workMs) {
    const double gap = frameGapMs > 0.0 ? frameGapMs : 0.0;
    const double work = workMs > 0.0 ? workMs : 0.0;
    return 3.0 * gap + 2.0 * work;
}

double faceFadeOutMs(const FaceResult& result) {
    const double base = faceCadenceHoldMs(result.intervalMs, result.latencyMs);
    double e = 0.0, f = 180.0;
    if (result.speed >= 0.0f) {
        // Speed 1 or less gives e = 1 and 700 ms, speed 2 gives e = 0.5 and 550 ms, and speed 3 or
        // more, like an unknown one, gives 400 ms, as long as base does not exceed f.
        const double t = std::clamp((static_cast<double>(result.speed) - 1.0) * 0.5, 0.0, 1.0);
        e = 1.0 - t * t * (3.0 - 2.0 * t);
        f = 180.0 + 240.0 * e;
    }
    return std::max(f, base) + 220.0 + 60.0 * e;
}

} // namespace orvane
