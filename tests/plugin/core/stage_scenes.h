#pragma once
// Synthetic inputs of the effect's later stages for a picture of a given size: a body for the
// single-person warp, a multi-person field, face slimming and shaping fields on overlapping faces,
// shape colour masks, makeup tiles and colour cubes. Smooth but uneven, so a wrong block, a
// misplaced texel or a wrong face count shows in the picture.

#include "effect_reference/main_effect_values.h"

namespace orvane::test {

// A frontal body standing in the middle of the picture, every body amount off and the switch on.
body_shape::BodyWarpValues bodyAt(uint32_t width, uint32_t height);
// The same body with every body stage on: slimming, waist, shoulders, raises, small head, arms with
// the arm-keep rule, the two-lobe hip with a hand, and the guarded bust in two steps.
body_shape::BodyWarpValues fullBody(uint32_t width, uint32_t height);

// Sets one stage's inputs; each leaves every other stage as it is.
void setMultiPersonField(effect::MainEffectValues& values, uint32_t width, uint32_t height);
void setFaceSlimming(effect::MainEffectValues& values, uint32_t width, uint32_t height, float faces);
void setFaceShaping(effect::MainEffectValues& values, uint32_t width, uint32_t height);
void setShapeColour(effect::MainEffectValues& values, uint32_t width, uint32_t height);
void setMakeup(effect::MainEffectValues& values, uint32_t width, uint32_t height);

// The face warps set above as the filter places them once every face grew by `zoom` about `centre`
// (pixels) since it was analysed: each grid's cells keep its analysed width, and its slimming
// rectangle or its shaping origin and axes are laid over the grown face.
void growFaceWarps(effect::MainEffectValues& values, float zoom, effect::float2 centre);

// Every later stage on at once.
void turnOnEveryLaterStage(effect::MainEffectValues& values, uint32_t width, uint32_t height);

} // namespace orvane::test
