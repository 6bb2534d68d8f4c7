#pragma once
// Per-person contact attenuation: 1 where a person is free, falling smoothly to 0 on the other
// people's (closed) masks, with a longer ramp towards people this person stands behind.

#include "body/body_multi/front_order.h"
#include "shared/float_planes/resize_area.h"

#include <vector>

namespace body_multi {

struct ContactIn {
    double scale = 1.0;          // the person's size in analysis pixels
    bool precise = false;        // evaluate the ramp in double precision
    const Grid* mask = nullptr;  // the person's body mask (> 0.5 inside), or null
    const Grid* extra = nullptr; // further obstacles for this person (> 0.5), or null
};

// One grid per person, in the order of `people`; an empty grid for a person with neither other
// masked people nor an extra mask. `front` (over the same people) may be null. All masks of one
// call must have one size (std::invalid_argument otherwise).
std::vector<Grid> contactK(const std::vector<ContactIn>& people, const Front* front);

} // namespace body_multi
