#pragma once
// The warp stage: which input point each output pixel shows. The single-person body displacement
// (the body model itself), the multi-person field, face slimming and face shaping add up; the
// output pixel at p shows the input at p + the sum.

#include "effect_reference/main_effect_values.h"

namespace orvane::effect {

// The warped texture coordinate of uv; uv itself, bit for bit, while every warp source is off.
float2 bodyWarpUv(const MainEffectValues& values, float2 uv);

// The single sources at p (source pixels), in source pixels.
float2 bodyMultiShift(const MainEffectValues& values, float2 p);
float2 faceSlimShift(const MainEffectValues& values, float2 p);
float2 faceShapeShift(const MainEffectValues& values, float2 p);

} // namespace orvane::effect
