#pragma once
// The split of the frame's 4-pixel cells between the people: each cell goes to the nearest body,
// or to the person in front where that person is confidently present, and the cells where two
// people touch are marked per pair.

#include "body/body_multi/front_order.h"
#include "body/body_multi/pose_types.h"
#include "shared/float_planes/resize_area.h"

#include <span>
#include <vector>

namespace body_multi {

struct InstanceMasks {
    std::vector<Grid> probs;   // per person, the probability averaged down to the cells
    std::vector<Grid> owned;   // per person, the union probability in the cells it owns, else 0
    std::vector<Grid> contact; // per person, the largest of its pairwise contact grids
    std::vector<Grid> pairs;   // n x n, row j column k: contact of j with k; diagonal empty
};

// `planes` holds one full-frame plane (width x height floats, 0 to 1) per person, `skels` their
// skeletons in the same order and `front` the order over them. At least one plane; sizes must
// agree (std::invalid_argument otherwise).
InstanceMasks instanceMasks(std::span<const std::span<const float>> planes, const std::vector<Skel>& skels,
                            const Front& front, int height, int width);

} // namespace body_multi
