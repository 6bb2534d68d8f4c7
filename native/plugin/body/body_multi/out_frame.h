#pragma once
// One roster frame's result as the field composition reads it: the people's ids and parameters
// (live people first, then phantoms), their grids on the 4 x 4-pixel cell grid, their contact
// attenuation maps, the front/back relations and the crowd and face counts.

#include "body/body_multi/front_order.h"
#include "body/body_multi/person_tracker.h"
#include "shared/float_planes/resize_area.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace body_multi {

// Shared grids are never modified after publication.
using GridRef = std::shared_ptr<const Grid>;
using GridById = std::map<std::int32_t, GridRef>;
using PairGrids = std::map<FrontKey, GridRef>; // (id, other id) -> grid

// One person's contact attenuation: 1 free, lower values weaken the person's shaping there.
struct KMap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool limited = false; // rate-limited against the person's held map
    std::vector<double> values;
};

struct OutFrame {
    std::vector<std::int32_t> ids;
    std::vector<Params> params; // one per id
    GridById masks;             // owned masks, 0..1
    GridById contacts;          // where other people cover or touch the person
    GridById probs;             // mask probabilities
    std::map<std::int32_t, KMap> kmaps;
    FrontMap fronts; // (lower id, higher id)
    bool crowd = false;
    std::int32_t faceCount = -1;
    std::int32_t faceFrames = 0;
};

} // namespace body_multi
