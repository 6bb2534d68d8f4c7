#pragma once
// Bilinear resampling of one float plane, used to bring a cell grid back up to frame size; edges
// repeat the outermost source samples.

#include "shared/float_planes/resize_area.h"

#include <vector>

namespace body_multi {

// dstWidth x dstHeight floats, row-major. Sizes must be at least 1 and src must hold its
// width x height values (std::invalid_argument otherwise).
std::vector<float> resizeLinear(const Grid& src, int dstWidth, int dstHeight);
// The same into `out` (resized; its storage is reused).
void resizeLinear(const Grid& src, int dstWidth, int dstHeight, std::vector<float>& out);

} // namespace body_multi
