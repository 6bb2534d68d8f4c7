/*
 * Compares a result's age with a limit that follows the worker's pace, and reports only the step
 * from fresh to stale.
 */
#include "core/render/frame/profile_road_state.h"

namespace orvane {

namespace {

double seconds(int64_t ns) {
    return static_cast<double>(ns) / 1e9;
}

} // namespace

bool StaleResultWatch::step(bool hasResult, int64_t captureNs, int64_t nowNs) noexcept {
    if (hasResult && captureNs > capture_) {
        capture_ = captureNs;
        // Read before this result enters the pace, so a late answer cannot stretch its own limit.
        limitNs_ = static_cast<int64_t>(pace_.hold(seconds(kStaleNs)) * 1e9);
        pace_.take(seconds(captureNs), seconds(nowNs - captureNs));
    }
    const bool stale = hasResult && nowNs - captureNs > limitNs_;
    const bool first = stale && !stale_;
    stale_ = stale;
    return first;
}

} // namespace orvane
