/*
 * Turns a result's lag in frames into its drawing strength.
 */
#include "core/render/decisions/geometry_alignment.h"

#include <algorithm>

namespace orvane {

float geometryLagFade(uint64_t referenceFrame, uint64_t resultFrame) {
    const uint64_t lag = frameLag(referenceFrame, resultFrame);
    if (lag <= 4)
        return 1.0f;
    // A lag of 7 gives 1 - 3/6 = 0.5.
    return 1.0f - std::min(1.0f, static_cast<float>(lag - 4) / 6.0f);
}

} // namespace orvane
