#pragma once
// What the render road's profile steps keep between frames: the record drawn while a profile
// cross-fades with its reused storage, the watch over the face geometry worker's results that
// pauses recognition, and the storage of the switch decisions' texts. Graphics thread only.

#include "core/render/effect/uniforms.h"
#include "pace/answer_pace.h"
#include "studio/settings/schema.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

// Whether the geometry worker's newest result has gone stale: older at the frame than 1.5 s, or
// than the time by which its next result comes at the worker's pace (a quarter more than its
// longest recent gap between captures plus its longest recent delay from a capture to the frame
// that first took the result, counted over the results before this one). A worker busy with a slow
// renderer's frames answers a second apart, each answer most of a second after its capture; a
// fixed 1.5 s judged every such answer stale just before the next one came, and recognition,
// paused again at every answer, never gathered the steps a switch needs. A worker that stops
// answering still makes its last result stale. step answers true only for the first stale frame
// after fresh ones (the moment recognition is paused); a frame without a result counts as not
// stale.
class StaleResultWatch {
public:
    static constexpr int64_t kStaleNs = 1'500'000'000;
    bool step(bool hasResult, int64_t captureNs, int64_t nowNs) noexcept;
    bool stale() const noexcept { return stale_; }

private:
    bool stale_ = false;
    worker_pace::TakenPace pace_; // of the results taken
    int64_t capture_ = INT64_MIN; // the capture of the result in hand
    int64_t limitNs_ = kStaleNs;  // its age limit, from the pace before it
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
