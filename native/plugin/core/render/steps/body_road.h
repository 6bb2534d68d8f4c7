#pragma once
// Body shaping on the render road: the single-person body worker's input (a 640-pixel copy of the
// picture staged this frame and handed over the next, dropped when its generation is gone), the
// body tracker fed with the worker's accepted observations, the 23 packed body warp values of the
// drawn frame, the group weight and the multi-person decision. Graphics thread only.

#include "core/render/frame/body_road_state.h"

#include <array>
#include <cstdint>

namespace orvane {

struct RoadFrame;
struct LaterStageUpload;

inline constexpr uint32_t kBodyLongSide = 640;

// The 23 body warp values, four floats each, in the effect's order.
using PackedBodyValues = std::array<std::array<float, 4>, 23>;

// Clears the body pipeline when the body worker exists and the target, its size or the wanted flag
// changed: worker, tracker, evidence and pending read-back start over under a new generation.
void resetBodyOnChange(RoadFrame& f);
// Hands last frame's read-back to the body worker and stages this frame (body shaping wanted).
void feedBody(RoadFrame& f);
// The group weight and the multi-person decision of this frame; logs entering and leaving.
void decideMultiPerson(RoadFrame& f);
// The single-person body values of the drawn frame (the packed neutral set when body shaping is
// not wanted).
PackedBodyValues packBodyValues(RoadFrame& f);
// The bust statistics of the drawn frame (after the multi-person field is chosen): sampled while
// body shaping and its bust slider are on, dropped otherwise; logs "[orvane bust_d]" every 2 s.
void sampleBust(RoadFrame& f);
// Those values into the later stages' record, and the multi-person field's values with the warp
// atlas that carries it (off while no field is drawn).
void bodyValues(RoadFrame& f, LaterStageUpload& later);

} // namespace orvane
