#pragma once
// Bringing RGB frames (3 bytes a pixel, rows without gaps) to the multi-person models' input sizes:
// area averaging, bilinear scaling and an affine byte warp, each in fixed point or with a fixed
// order of float operations so every output byte is reproducible.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace body_multi::mr {

// For each output index, the (source index, weight) pairs of its area.
using AreaTab = std::vector<std::vector<std::pair<int, float>>>;

// Coverage lists for `dstSize` outputs over `srcSize` samples, `scale` source samples per output.
AreaTab computeAreaTab(int srcSize, int dstSize, double scale);

// The destination holds dstWidth x dstHeight x 3 bytes. Sizes must be at least 1 and the spans
// large enough (std::invalid_argument otherwise).
void resizeAreaRgb(std::span<const std::uint8_t> src, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                   std::span<std::uint8_t> dst);
void resizeLinearRgb(std::span<const std::uint8_t> src, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                     std::span<std::uint8_t> dst);

// `m` (six values) maps output pixels to input pixels when `inverse` is true; otherwise it maps
// input to output and is inverted first. Outside the source is black.
void warpRgb(std::span<const std::uint8_t> src, int srcWidth, int srcHeight, const double* m, bool inverse,
             int dstWidth, int dstHeight, std::span<std::uint8_t> dst);

// The output-to-input map of an input-to-output map `m` (a singular map gives zeros).
void invertAffine(const double* m, double* out);

} // namespace body_multi::mr
