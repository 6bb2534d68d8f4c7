#pragma once
// How far apart two colours look: CIELAB (D65 white) of non-linear sRGB, the CIEDE2000 colour
// difference of two CIELAB colours, and its spread over two pictures. A difference of about 1 is
// the least a viewer sees between two patches side by side.

#include "effect_reference/texture.h"

#include <cstddef>
#include <vector>

namespace orvane::effect {

struct Lab {
    double l = 0.0;
    double a = 0.0;
    double b = 0.0;
};

// CIELAB of a straight non-linear sRGB colour (channels clamped to 0..1).
Lab labOfSrgb(float3 nonlinear);
// CIEDE2000 with unit weights (kL = kC = kH = 1).
double ciede2000(const Lab& first, const Lab& second);

// The spread of CIEDE2000 over the pixels two pictures share: both linear light with
// premultiplied alpha, compared as straight non-linear sRGB where both are visible.
struct DifferenceSpread {
    size_t pixels = 0;
    size_t leftOut = 0; // pixels left out of the measure
    double worst = 0.0;
    double percentile999 = 0.0; // 99.9% of the pixels differ by at most this
    size_t worstX = 0;
    size_t worstY = 0;
};
DifferenceSpread differenceSpread(const Texture& drawn, const Texture& reference);
// The same over the pixels leftOut does not name (one flag per texel; empty: none left out).
DifferenceSpread differenceSpread(const Texture& drawn, const Texture& reference, const std::vector<bool>& leftOut);


} // namespace orvane::effect
