#pragma once
// Test glue between the filter's published values and the CPU reference of the main effect: the
// reference's parameter record for a Uniforms record as the render road uploads it with no analysis
// results, and pictures between sRGB bytes and linear premultiplied texels.

#include "obs_host.h"

#include "core/render/effect/uniforms.h"
#include "effect_reference/main_effect_values.h"

namespace orvane::test {

// What the road uploads for these uniforms on a width x height frame with no worker results.
effect::MainEffectValues referenceValues(const Uniforms& uniforms, uint32_t width, uint32_t height);

// sRGB bytes with straight alpha to linear premultiplied texels, and back (rounded).
effect::Texture linearPicture(const Picture& picture);
Picture srgbPicture(const effect::Texture& texture);

// Largest difference of any channel between two pictures of one size.
int largestByteDifference(const Picture& a, const Picture& b);

} // namespace orvane::test
