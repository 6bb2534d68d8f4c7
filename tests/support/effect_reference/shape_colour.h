#pragma once
// The colour side of face shaping, applied at the warped input point before beauty and grading:
// brighter, less coloured eye whites, lifted irises with catch-lights, whiter teeth, and the nose's
// highlight, shadow and hump flattening, each weighted by its colour mask.

#include "effect_reference/main_effect_values.h"

namespace orvane::effect {

// The colour masks at p (source pixels) of one half: 0 eye white, iris, teeth; 1 highlight,
// shadow, hump.
float3 faceShapeMasks(const MainEffectValues& values, float2 p, int half);

// c: straight non-linear colour at the warped point.
float3 faceShapeColor(const MainEffectValues& values, float2 p, float3 c);

} // namespace orvane::effect
