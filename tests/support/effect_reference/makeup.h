#pragma once
// The makeup pass, after face beauty and before the HSL shifts: the cream filter (two colour cubes
// blended by the soft inside-face mask, with edge-preserving skin smoothing), the light-makeup
// filter cube, and the per-face items of the makeup tiles (lipstick as a gain, other items as Lab
// deltas, face-makeup smoothing).

#include "effect_reference/pixel_context.h"

namespace orvane::effect {

// Colour cube lookup of block 0 (cream outside faces), 1 (cream inside) or 2 (light makeup).
float3 makeupLut(const MainEffectValues& values, float3 c, int block);
// CIE Lab of a non-linear sRGB colour (D65) and back (clamped, non-linear sRGB).
float3 makeupLab(float3 c);
float3 makeupRgb(float3 lab);
// The skin test of the smoothing.
float makeupSkin(float3 c);
// The one-pass guided filter's change at uv (input frame, grey guide).
float3 makeupGuided(const PixelContext& px, float2 uv, float3 centre, float radius, float eps);

// c: colour after face beauty; raw: the pixel's ungraded colour; uv: the warped coordinate.
float3 applyMakeup(const PixelContext& px, float3 c, float3 raw, float2 uv);

} // namespace orvane::effect
