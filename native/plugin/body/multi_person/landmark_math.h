#pragma once
// The float side of the landmark model's results: the affine float warp that moves segmentation
// probabilities between the crop and the frame, the sharpness of a torso (variance of its
// Laplacian) and the pairwise float sum that measure uses.

#include "body/body_multi/pose_types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace body_multi {

// Pairwise sum in blocks of eight, split in halves above 128 values.
float npPairwiseF(const float* values, std::size_t n);

// `m` maps output pixels to input pixels when `inverse` is true, otherwise input to output (and is
// inverted first). Bilinear in 1/32 steps; outside the input contributes 0.
std::vector<float> warpAffineLinear(std::span<const float> src, int srcWidth, int srcHeight, const double* m,
                                    int dstWidth, int dstHeight, bool inverse);

// Variance of the luma Laplacian over the box of the shoulders and hips (points 11, 12, 23, 24);
// 0 for a box 3 pixels or less on a side.
double sharp(std::span<const std::uint8_t> rgb, int width, int height, const std::vector<Pt>& pts);

// Builds the warp's weight table; call once before threads share it.
void warmUpFloatWarp();

} // namespace body_multi
