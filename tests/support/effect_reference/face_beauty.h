#pragma once
// Face-only beauty: de-yellow, evenness and the white looks applied only to faces and necks inside
// the face masks, skin texture evening, shine, under-eye, teeth and feature clarity. Degray stays
// a whole-frame control. Masks are from an earlier frame: each lookup is moved by the face's
// measured motion and every skin decision is made again on the current colour.

#include "effect_reference/pixel_context.h"

namespace orvane::effect {

float3 applyFaceBeauty(const PixelContext& px, float3 inColour, float2 uv, float4 corrections, float4 style);

// The wide skin test of a colour against a person's tone (rg chromaticity in xy), with the luma
// range of face_tone_b; 0 while no tone is measured.
float faceSkinGate(const MainEffectValues& values, float3 rgb, float4 tone);

} // namespace orvane::effect
