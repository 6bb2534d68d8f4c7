#pragma once
// Filters of binary cell images shared by the multi-person masks and contact maps: morphological
// closing with a disc, and the 3 x 3 chamfer distance to the nearest unset pixel.

#include "shared/float_planes/resize_area.h"

#include <cstdint>
#include <vector>

namespace body_multi {

// A byte plane used as a binary image: a byte that is not 0 is set.
struct Bin {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;
};

// Values above 0.5 set.
Bin binarise(const Grid& grid);

// Closing (dilation, then erosion) with a disc of radius s x 0.075 pixels rounded half to even;
// a radius below 1 returns the input. Dilation counts pixels outside the image as unset, erosion
// ignores them, so the border does not shrink a set region.
Bin closeMask(const Bin& bin, double s);

// Per pixel, the chamfer distance (orthogonal step 62587/65536, diagonal 89738/65536) to the
// nearest unset pixel; unset pixels are 0. A one-pixel border of 2^31 - 1 surrounds the image, so
// an image without unset pixels gives values above 32768.
Grid distanceTransform3(const Bin& bin);

} // namespace body_multi
