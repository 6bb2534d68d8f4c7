#pragma once
// What one call of the render road knows as it goes from step to step: what the steps use of the
// filter, its session and the road's state, the frame's uniforms, target size and decisions, and
// the face result and status it publishes. Graphics thread only; lives for one call.

#include "core/render/decisions/face_status.h"
#include "core/render/decisions/road_decisions.h"
#include "core/render/frame/filter_parts.h"
#include "core/render/frame/road_state.h"
#include "core/session/session.h"

#include <obs.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace orvane {

struct RoadFrame {
    RoadFrame(const FilterParts& parts, Session& owner, RenderRoadState& state)
        : filter(parts), session(owner), road(state) {}

    FilterParts filter;
    Session& session;
    RenderRoadState& road;
    const Uniforms* uniforms = nullptr;
    obs_source_t* target = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool hostAllowed = false;
    Decisions d;
    SteadyTime now{};                       // when the frame began
    uint64_t stillRequest = 0;              // the still-frame request served this frame, 0 none
    bool stageFace = false;                 // a face input is staged this frame
    std::shared_ptr<const FaceResult> face; // this frame's face result
    FaceStatus status;                      // the face status last published this frame
    SteadyTime inputTime{};                 // the input stages' time (body staging, else now)
    float portraitWeight = 1;               // the solo portrait weight of this frame
    std::optional<size_t> syncSlot;         // the body-sync frame drawn in place of the input
};

} // namespace orvane
