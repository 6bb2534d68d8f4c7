#pragma once
// Test glue between the CPU reference and the renderer: the reference's parameter record as named
// effect values, and pictures in both forms.

#include "effect_reference/main_effect_values.h"
#include "effect_runner.h"

namespace orvane::test {

EffectValues toEffectValues(const effect::MainEffectValues& values);
FloatImage toFloatImage(const effect::Texture& texture);
effect::Texture toTexture(const FloatImage& image);

// Largest difference of any channel between two pictures of one size, and where it is.
struct PictureDifference {
    float largest = 0.0f;
    uint32_t x = 0;
    uint32_t y = 0;
    double mean = 0.0;
};
PictureDifference compare(const FloatImage& a, const effect::Texture& b);

} // namespace orvane::test
