#pragma once
// Area-average resampling of one float plane, shared by the plug-in's multi-person body work and
// the depth helper's model input: every destination cell is the mean of the source area it covers.

#include <span>
#include <vector>

namespace body_multi {

// A float plane: width x height values, row-major.
struct Grid {
    int width = 0;
    int height = 0;
    std::vector<float> data;
};

// Resamples `src` (srcWidth x srcHeight floats, row-major) to dstWidth x dstHeight by area
// coverage, with fractional weights for source samples cut by a cell border. Integer scales take
// a plain block mean. Sizes must be at least 1 and src must hold srcWidth x srcHeight values
// (std::invalid_argument otherwise).
Grid resizeArea(std::span<const float> src, int srcWidth, int srcHeight, int dstWidth, int dstHeight);

} // namespace body_multi
