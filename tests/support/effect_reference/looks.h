#pragma once
// Skin corrections (degray, deyellow with its temperature, evenness of over-saturated skin) and the
// three white looks (1 warm, 2 cool, 3 pink) on straight non-linear sRGB.

#include "effect_reference/shader_math.h"

namespace orvane::effect {

float studioSkinMask(float3 rgb, float3 hsl);
float whiteSkinMask(float3 rgb, float3 hsl, float hueFloor);

// corrections = (degray, deyellow, evenness, de-yellow temperature); style = (mode, strength,
// look temperature, -). maskRgb is the colour skin membership is judged on; hueFloor the pink-side
// limit of the white looks in degrees.
float3 applyStudioStylesMasked(float3 rgb, float4 corrections, float4 style, float3 maskRgb, float hueFloor);
float3 applyStudioStyles(float3 rgb, float4 corrections, float4 style);

} // namespace orvane::effect
