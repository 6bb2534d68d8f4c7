#pragma once
// The colour grade: the softened selection key, sixteen hue bands, four picked colours, and the
// extra grade block (basic grade, sharpening, curves).

#include "effect_reference/pixel_context.h"

namespace orvane::effect {

// The pixel's colour c averaged with its like-coloured neighbours (selection only).
float3 studioKeyColor(const PixelContext& px, float2 uv, float3 c);
// Hue, saturation and lightness shifts of the hue bands for a key hue (0..1), times colourGate.
float3 bandAdjust(const MainEffectValues& v, float hue, float colourGate);
// Shifts of the four picked colours for the key's HSL.
float3 customAdjust(const MainEffectValues& v, float3 keyHsl, float colourGate);
float customMask(float3 keyHsl, float colourGate, float4 target, float4 controls);
// Gamma, contrast, brightness, temperature, tint, hue shift, saturation.
float3 studioBasic(const MainEffectValues& v, float3 c);
// Unsharp detail of the ungraded input (own = the pixel's own colour) added to graded.
float3 studioSharpen(const PixelContext& px, float3 graded, float3 own, float2 uv);
float3 studioCurves(const MainEffectValues& v, float3 c);

} // namespace orvane::effect
