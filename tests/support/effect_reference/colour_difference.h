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

// The output tolerance of a faster form of the grade against the reference: CIEDE2000 at most
// kMostPixels for 99.9% of the pixels and at most kEveryPixel for every pixel but exact greys.
inline constexpr double kMostPixels = 1.0;
inline constexpr double kEveryPixel = 2.0;

// The pixels of a picture whose input is exactly grey (its three channels equal): there the
// reference's HSL steps take the hue of a colour without chroma by convention (0) while any other
// exact computation of the same formula (the renderer's own "Draw" as much as the Grade techniques)
// takes it from rounding, and the grade's saturation steps then tint the pixel, so two exact forms
// part by up to 40 at some of them. The every-pixel bound leaves them out; the 99.9% bound counts
// them.
std::vector<bool> exactGreys(const Texture& picture);


} // namespace orvane::effect
