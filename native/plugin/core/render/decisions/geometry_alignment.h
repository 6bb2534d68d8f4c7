#pragma once
// Lining face geometry results up with the picture they are drawn on: results are picked for the
// frame being shown (the delayed body-sync frame when there is one) and fade out as they fall
// behind it. Pure.

#include <cstdint>

namespace orvane {

// How strongly a result computed for resultFrame still applies to referenceFrame: 1 up to 4 frames
// behind, falling linearly to 0 at 10 frames behind; 1 for a result newer than the reference.
float geometryLagFade(uint64_t referenceFrame, uint64_t resultFrame);

// Frames the result lies behind the reference (0 when it is newer).
inline uint64_t frameLag(uint64_t referenceFrame, uint64_t resultFrame) {
    return referenceFrame > resultFrame ? referenceFrame - resultFrame : 0;
}

} // namespace orvane
