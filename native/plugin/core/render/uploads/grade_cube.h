#pragma once
// The grade's colour cube: the luminance curve and the transfer to linear light after it, which
// depend on a pixel's colour alone and not channel by channel, baked with the grade tables and
// uploaded as the effect's 3-D texture "studio_cube", read by the Grade techniques with one
// trilinear fetch.

#include "studio/settings/luts.h"

#include <cstdint>
#include <vector>

namespace orvane {

// Texels on a side. The effect reads texel centres at (x * 32 + 0.5) / 33.
inline constexpr uint32_t kGradeCubeSide = 33;
inline constexpr size_t kGradeCubeTexels = size_t{kGradeCubeSide} * kGradeCubeSide * kGradeCubeSide;

// kGradeCubeTexels texels of four floats, x fastest: at texel (i, j, k) the luminance curve of the
// curves' output (i, j, k) / 32, clamped and turned to linear light, as the whole pixel road
// computes it. Empty while the luminance curve is off (the tables then finish alone).
// luts null reads as the identity curve.
std::vector<float> bakeGradeCube(bool luminance, const StudioLuts* luts);

} // namespace orvane
