#pragma once
// Body shaping on the render road: the single-person body worker's input (a 640-pixel copy of the
// picture staged this frame and handed over the next, dropped when its generation is gone), the
// body tracker fed with the worker's accepted observations, the 23 packed body warp values of the
// drawn frame, the group weight and the multi-person decision. Graphics thread only.

#include "body/body_records.h"
#include "core/render/body_mode.h"
#include "core/render/face_gpu.h"
#include "core/render/handoff_pool.h"
#include "core/render/lines/body_stats.h"
#include "core/render/lines/bust_stats.h"
#include "core/render/lines/pair_b_stats.h"
#include "core/render/lines/slim_e_stats.h"
#include "person/pair_lines.h"

#include <array>
#include <memory>

namespace body_shape {
class Tracker;
}

namespace orvane {

struct RoadFrame;
struct LaterStageUpload;

inline constexpr uint32_t kBodyLongSide = 640;

// The 23 body warp values, four floats each, in the effect's order.
using PackedBodyValues = std::array<std::array<float, 4>, 23>;

// Render-owned body state of one filter.
struct BodyRoadState {
    BodyRoadState();
    ~BodyRoadState();
    BodyRoadState(const BodyRoadState&) = delete;
    BodyRoadState& operator=(const BodyRoadState&) = delete;

    face_gpu::AsyncReadback readback; // stamps: staged time, frame counter, body generation
    HandOffPool<body_shape::Input, 3> inputs;
    std::unique_ptr<body_shape::Tracker> tracker;            // made with the state
    std::shared_ptr<const body_shape::Observation> accepted; // the last observation taken
    CrowdEvidence bodyEvidence;                              // people for the single-person tracker
    CrowdEvidence multiEvidence;                             // people for the multi-person decision
    GroupWeight group;
    float fieldGroupWeight = 0; // the group weight as the multi-person field reads it
    MultiMode multi;
    render_lines::BodyStats stats;
    render_lines::SlimEStats slimE; // line E slimming, while its switch is on
    render_lines::BustStats bust;   // the bust warp, while its slider is up
    // Line B's force log (only with the environment switch): face results seen in multi-person mode
    // and the per-person fades of the field.
    std::shared_ptr<const FaceResult> forceExamined;
    ov::line_b::ForceSecond force;
    render_lines::PairBStats pairB;

    void release() noexcept { readback.release(); }
};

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
