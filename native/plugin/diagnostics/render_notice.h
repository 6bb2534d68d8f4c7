#pragma once
// The render notice of one filter: its effect state, how many filters of this kind sit on its
// source, the face and body workers' execution states with the reason for a CPU fallback, its
// render-callback rate and the host's output activity; and the notice's JSON object.

#include <nlohmann/json.hpp>

#include <cstdint>

namespace orvane_diagnostic {

struct RenderNotice {
    bool known = false;  // describes a live session
    uint32_t effect = 0; // effectStates
    uint32_t layersOnSource = 0;
    uint32_t faceState = 0;    // recognitionStates
    uint32_t faceFallback = 0; // fallbackReasons
    uint32_t bodyState = 0;
    uint32_t bodyFallback = 0;
    uint32_t streaming = 2; // activityStates
    uint32_t recording = 2;
    uint32_t virtualCamera = 2;
    uint32_t renderCallsPerSecond = 0;
};

// {"known": false} for a notice that is not known; else effect, layers, call rate, outputs (with
// "live" when any output is active or transitional) and the two workers' recognition states.
nlohmann::json renderNoticeJson(const RenderNotice& notice);

// The notice as the panel shows it. This platform has no GPU inference provider (no DirectML):
// its library missing is the normal state and the CPU the normal provider, so that reason is no
// fallback there ("none"). Every other reason (a provider found that failed) stays. Diagnostics
// keep the workers' own reasons.
RenderNotice panelNotice(RenderNotice notice);

} // namespace orvane_diagnostic
