#include "core/render/frame/profile_road_state.h"

namespace orvane {

bool StaleResultWatch::step(bool hasResult, int64_t captureNs, int64_t nowNs) noexcept {
    const bool stale = hasResult && nowNs - captureNs > kStaleNs;
    const bool first = stale && !stale_;
    stale_ = stale;
    return first;
}

} // namespace orvane
