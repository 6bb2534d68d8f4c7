#pragma once
// Multi-person body shaping on the render road: the multi-person worker's input (a 640-pixel copy
// of the picture staged this frame and handed over the next, with the face boxes the multi-person
// decision last chose), the field thread fed with the worker's newest result, and the published
// field drawn by the effect from the warp atlas with its weight, plus the per-second line. The
// worker and the field thread are made the first frame multi-person mode is on and live with the
// filter. Graphics thread only.

#include "core/render/decisions/body_mode.h"
#include "core/render/effect/uniforms.h"
#include "core/render/frame/multi_road_state.h"

namespace orvane {

struct RoadFrame;

// What the effect gets of the field this frame.
struct MultiFieldDraw {
    Param4 multi{}; // in use, grid width, grid height, weight
    Param4 map{};   // analysis pixels per output pixel
    bool bound = false;
};

// After the multi-person decision: restarts the pipeline on entering, leaving or a body reset while
// on (worker, field thread, pending read-back, field and, on leaving, the face hints).
void multiModeChanged(RoadFrame& f, MultiChange change);
// While multi-person mode is on: makes the worker and the field thread, hands last frame's read-back
// to the worker and stages this frame.
void feedMulti(RoadFrame& f);
// The field of the drawn frame (off unless multi-person mode is on): the newest result handed to
// the field thread, the newest field uploaded when new and weighed; its statistics lines.
MultiFieldDraw multiFieldValues(RoadFrame& f);

} // namespace orvane
