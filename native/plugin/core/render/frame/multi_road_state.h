#pragma once
// What multi-person body shaping on the render road keeps between frames: the multi-person worker
// and the field thread (made the first frame multi-person mode is on, then living with the
// filter), the worker's input read-back, the face hints for its next input, the field the warp
// atlas holds with its weight, the frames given to the worker and the field's people moved by their
// motion, and the per-second line's counters. Graphics thread only.

#include "core/render/effect/gs_owners.h"
#include "core/render/feeds/face_gpu.h"
#include "core/render/feeds/input_pacer.h"
#include "core/render/lines/multi_stats.h"
#include "core/render/uploads/multi_placement.h"
#include "core/render/uploads/submitted_inputs.h"
#include "face/face_records.h"
#include "pace/answer_pace.h"
#include "person/pair_lines.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace body_multi {
class MultiWorker;
class MultiGlueThread;
struct MultiField;
} // namespace body_multi

namespace orvane {

struct MultiRoadState {
    MultiRoadState();
    ~MultiRoadState();
    MultiRoadState(const MultiRoadState&) = delete;
    MultiRoadState& operator=(const MultiRoadState&) = delete;

    std::unique_ptr<body_multi::MultiWorker> worker;
    std::unique_ptr<body_multi::MultiGlueThread> glue;
    gs::TexRender texrender;
    face_gpu::AsyncReadback readback;                          // stamps: staged time, frame counter, multi generation
    face_gpu::InputPacer pacer; // when the worker gets its next input
    std::shared_ptr<const FaceResult> faceHints;               // boxes for the next input, taken once
    std::shared_ptr<const body_multi::MultiField> fieldSource; // the field the warp atlas holds
    float weight = 0.0f;                                       // this frame's field weight
    worker_pace::TakenPace pace; // how far apart the fields come and how late each is first drawn
    render_lines::MultiStats stats;
    render_lines::GlueTimes times;
    ov::line_b::GateEvents gates;
    std::vector<ov::line_b::PickTag> sureTags; // kept storage
    SubmittedInputs submitted; // the inputs given to the worker since the field in use was analysed
    std::shared_ptr<const body_multi::MultiField> peopleOf; // the field people was found for
    FieldPeople people;
    std::vector<float> movedGrid; // kept storage of the moved field
    bool fieldMoved = false;      // the atlas holds fieldSource moved by its people's motion

    void release() noexcept;
};

} // namespace orvane
