/*
 * Reduces a rotation in degrees to a count of quarter turns.
 */
#include "core/module/host_entry_points.h"

#include <cmath>

namespace orvane {

int quarterTurns(double degrees) noexcept {
    if (!std::isfinite(degrees))
        return -1;
    const double d = std::fmod(degrees, 360.0);
    const double q = std::round(d / 90.0);
    if (std::fabs(d - 90.0 * q) > 0.01)
        return -1;
    // The mask wraps the count: -90 gives q = -1 and result 3, while 359.995 gives q = 4 and
    // result 0.
    return static_cast<int>(static_cast<long long>(q) & 3);
}

} // namespace orvane
