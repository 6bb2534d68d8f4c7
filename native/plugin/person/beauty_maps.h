#pragma once
// The per-person beauty maps: three small float images in which every pixel holds the beauty
// values of the nearby faces blended by distance, with the style mode of the nearest face; and the
// digest of a plan's beauty values that tells render when to rebuild them.

#include "geometry/person_picks.h"
#include "geometry/person_plan.h"

#include <array>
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

// Builds the maps into storage it keeps, for a caller that rebuilds them with every new face
// result: once its lists have grown, a build allocates nothing. The caller may swap the maps'
// lists with its own (their storage then serves the next build).
class BeautyMapBuilder {
public:
    BeautyMaps& build(const std::vector<ov::base::Rect>& faces, const ApplyFrame& frame, float aspect,
                      std::int32_t size);

private:
    BeautyMaps maps_;
    SlotMatch match_;
    std::vector<std::array<float, 10>> values_;
};

} // namespace ov::line_b
