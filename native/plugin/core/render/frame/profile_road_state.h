#pragma once
// What the render road's profile steps keep between frames: the record drawn while a profile
// cross-fades with its reused storage, the watch over the face geometry worker's results that
// pauses recognition, and the storage of the switch decisions' texts. Graphics thread only.

#include "core/render/effect/uniforms.h"
#include "studio/settings/schema.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

// Whether the geometry worker's newest result has gone stale: older than 1.5 s at the frame.
// step answers true only for the first stale frame after fresh ones (the moment recognition is
// paused); a frame without a result counts as not stale.
class StaleResultWatch {
public:
    static constexpr int64_t kStaleNs = 1'500'000'000;
    bool step(bool hasResult, int64_t captureNs, int64_t nowNs) noexcept;
    bool stale() const noexcept { return stale_; }

private:
    bool stale_ = false;
};

// Render-owned state of the profile steps; strings are reused so warm frames allocate nothing.
struct ProfileRoadState {
    std::shared_ptr<const Uniforms> crossFade; // this frame's record while a cross-fade runs
    Values blendValues;
    std::string blendRefine;
    StaleResultWatch staleness;
    std::string decisionName; // the reason handed with a decision
    std::string decisionLog;  // the decision line
    std::string note;
};

} // namespace orvane
