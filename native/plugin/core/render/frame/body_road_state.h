#pragma once
// What body shaping on the render road keeps between frames: the single-person body worker's
// input read-back and records, the body tracker, the crowd evidence, the group weight, the
// multi-person decision and the body statistics lines. Graphics thread only.

#include "body/body_records.h"
#include "core/render/decisions/body_mode.h"
#include "core/render/feeds/face_gpu.h"
#include "core/render/feeds/input_pacer.h"
#include "core/render/feeds/handoff_pool.h"
#include "core/render/lines/body_stats.h"
#include "core/render/lines/bust_stats.h"
#include "core/render/lines/pair_b_stats.h"
#include "core/render/lines/slim_e_stats.h"
#include "person/pair_lines.h"

#include <memory>

namespace body_shape {
class Tracker;
}

namespace orvane {

// Render-owned body state of one filter.
struct BodyRoadState {
    BodyRoadState();
    ~BodyRoadState();
    BodyRoadState(const BodyRoadState&) = delete;
    BodyRoadState& operator=(const BodyRoadState&) = delete;

    face_gpu::AsyncReadback readback; // stamps: staged time, frame counter, body generation
    face_gpu::InputPacer pacer;       // when the worker gets its next input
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

} // namespace orvane
