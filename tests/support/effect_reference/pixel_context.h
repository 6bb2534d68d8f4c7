#pragma once
// What one output pixel of the main effect reads: the parameter values and the input picture.

#include "effect_reference/main_effect_values.h"

namespace orvane::effect {

struct PixelContext {
    const MainEffectValues& values;
    const Texture& image; // linear light, premultiplied alpha

    // Straight non-linear colour at uv with its alpha; a transparent texel gives zero.
    float4 straightAt(float2 uv) const;
};

} // namespace orvane::effect
