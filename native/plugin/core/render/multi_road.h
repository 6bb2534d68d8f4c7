#pragma once
// Multi-person body shaping on the render road: the multi-person worker's input (a 640-pixel copy
// of the picture staged this frame and handed over the next, with the face boxes the multi-person
// decision last chose), the field thread fed with the worker's newest result, and the published
// field drawn by the effect from the warp atlas with its weight, plus the per-second line. The
// worker and the field thread are made the first frame multi-person mode is on and live with the
// filter. Graphics thread only.

#include "core/render/body_mode.h"
#include "core/render/face_gpu.h"
#include "core/render/gs_owners.h"
#include "core/render/lines/multi_stats.h"
#include "core/render/uniforms.h"
#include "face/face_records.h"
#include "person/pair_lines.h"

#include <memory>
#include <vector>

namespace body_multi {
class MultiWorker;
class MultiGlueThread;
struct MultiField;
} // namespace body_multi

namespace orvane {

struct RoadFrame;

struct MultiRoadState {
    MultiRoadState();
    ~MultiRoadState();
    MultiRoadState(const MultiRoadState&) = delete;
    MultiRoadState& operator=(const MultiRoadState&) = delete;

    std::unique_ptr<body_multi::MultiWorker> worker;
    std::unique_ptr<body_multi::MultiGlueThread> glue;
    gs::TexRender texrender;
    face_gpu::AsyncReadback readback;              // stamps: staged time, frame counter, multi generation
    std::shared_ptr<const FaceResult> faceHints;   // boxes for the next input, taken once
    std::shared_ptr<const body_multi::MultiField> fieldSource; // the field the warp atlas holds
    float weight = 0.0f;                           // this frame's field weight
    render_lines::MultiStats stats;
    render_lines::GlueTimes times;
    ov::line_b::GateEvents gates;
    std::vector<ov::line_b::PickTag> sureTags; // kept storage

    void release() noexcept;
};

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
