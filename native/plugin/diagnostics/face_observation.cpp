/*
 * Reduces a face result and four flags to one code through early returns, so the order of the
 * tests decides which code wins.
 */
#include "diagnostics/face_observation.h"

#include "face/face_records.h"

namespace orvane::face_observation {

int32_t status(const FaceResult* result, bool enabled, bool wanted, bool current, bool fresh) {
    if (!enabled)
        return 0;
    if (!result)
        return 1;
    if (result->status == "unavailable")
        return 6;
    // Comes after the "unavailable" test, so an outdated "unavailable" result still reads 6, not
    // 7.
    if (!current)
        return 7;
    if (result->status == "uncertain")
        return 5;
    if (result->status == "counted")
        return 8;
    if (result->status == "no_face")
        return 3;
    if (result->status == "detected") {
        if (!wanted)
            return 8;
        if (!fresh)
            return 7;
        return result->limitedCount > 0 ? 4 : 2;
    }
    return 1;
}

} // namespace orvane::face_observation
