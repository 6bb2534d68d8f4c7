#pragma once
// The effect's shared colour helpers: sRGB transfer, the two HSL conversions, adjust_unit and the
// smoothstep that allows falling edges.

#include "effect_reference/shader_math.h"

namespace orvane::effect {

float srgbToLinear(float v);    // input clamped to 0..1 first
float srgbToNonlinear(float v); // input clamped to 0..1 first
float3 toLinear(float3 c);
float3 toNonlinear(float3 c);

float luma709(float3 c);

// Hue 0..1 (wrapped with frac), saturation and lightness clamped; grey gives hue and saturation 0.
float3 rgbToHsl(float3 c);
float3 hslToRgb(float3 hsl);

// a >= 0 moves v toward 1 by the fraction a; a < 0 scales v by (1 + a); a clamped to -1..1.
float adjustUnit(float v, float amount);

// Cubic smoothstep; e0 > e1 gives a falling step.
float studioSmoothstep(float e0, float e1, float x);
// HSL of the looks: no clamping, saturation denominator max(0.000001, 1 - |2L - 1|).
float3 studioRgbToHsl(float3 c);
// Wraps the hue, clamps S, L and the result; grey only when S is exactly 0.
float3 studioHslToRgb(float3 hsl);

} // namespace orvane::effect
