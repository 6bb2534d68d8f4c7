#pragma once
// CPU reference of the two effects' pixel maths, stage by stage as the main effect runs them: the
// oracle that pictures drawn by the renderer are compared with. Pictures are linear light with
// premultiplied alpha, four floats per texel, drawn at the input's own size.

#include "effect_reference/main_effect_values.h"

namespace orvane::effect {

// One output pixel of the main effect at texture coordinate uv.
float4 shadeMainPixel(const MainEffectValues& values, const Texture& image, float2 uv);
// The whole picture through the main effect ("Draw").
Texture drawMainEffect(const MainEffectValues& values, const Texture& image);
// The whole picture through the capture effect ("CaptureInput"): straight colour.
Texture drawCaptureEffect(const Texture& image);

} // namespace orvane::effect
