#pragma once
// The per-person beauty maps: three small float images in which every pixel holds the beauty
// values of the nearby faces blended by distance, with the style mode of the nearest face; and the
// digest of a plan's beauty values that tells render when to rebuild them.

#include "geometry/person_picks.h"
#include "geometry/person_plan.h"

#include <cstdint>
#include <vector>

namespace ov::line_b {

struct BeautyMaps {
    std::int32_t size = 0;               // edge length in pixels, 0 when empty
    std::vector<float> mapA, mapB, mapC; // size x size pixels of four floats, rows from the top
    std::vector<PickTag> tags;           // one per input face
};

std::uint32_t beautyPlanSum(const ApplyFrame& frame);
BeautyMaps beautyMaps(const std::vector<ov::base::Rect>& faces, const ApplyFrame& frame, float aspect,
                      std::int32_t size);

} // namespace ov::line_b
