#include "diagnostics/render_notice.h"

#include "diagnostics/word_lists.h"

namespace orvane_diagnostic {

namespace {

bool countsAsLive(uint32_t activity) {
    return activity == 1 || activity == 3;
}

nlohmann::json worker(uint32_t state, uint32_t fallback) {
    return {{"state", wordOf(recognitionStates, state)}, {"fallback", wordOf(fallbackReasons, fallback)}};
}

} // namespace

nlohmann::json renderNoticeJson(const RenderNotice& n) {
    if (!n.known)
        return {{"known", false}};
    return {{"known", true},
            {"effect", wordOf(effectStates, n.effect)},
            {"layers_on_source", n.layersOnSource},
            {"render_calls_per_second", n.renderCallsPerSecond},
            {"outputs",
             {{"streaming", wordOf(activityStates, n.streaming)},
              {"recording", wordOf(activityStates, n.recording)},
              {"virtual_camera", wordOf(activityStates, n.virtualCamera)},
              {"live", countsAsLive(n.streaming) || countsAsLive(n.recording) || countsAsLive(n.virtualCamera)}}},
            {"recognition",
             {{"face", worker(n.faceState, n.faceFallback)}, {"body", worker(n.bodyState, n.bodyFallback)}}}};
}

} // namespace orvane_diagnostic
