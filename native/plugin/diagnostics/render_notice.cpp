/*
 * Turns a render notice into its JSON object, with state numbers replaced by words, and prepares
 * the panel's copy of a notice. The JSON keeps the fallback reasons it is given; only panelNotice
 * filters them.
 */
#include "diagnostics/render_notice.h"

#include "diagnostics/word_lists.h"

namespace orvane_diagnostic {

namespace {

// The reason "directml_missing" in fallbackReasons.
constexpr uint32_t kProviderLibraryMissing = 1;
// Stops the build if the reason list is reordered, since shownFallback would then hide a different
// reason.
static_assert(fallbackReasons[kProviderLibraryMissing] == "directml_missing");

uint32_t shownFallback(uint32_t reason) {
    return reason == kProviderLibraryMissing ? 0 : reason;
}

// The default activity 2 does not count, so a notice whose outputs were not read reports "live" as
// false.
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

RenderNotice panelNotice(RenderNotice notice) {
    // The notice was passed by value, so the caller's own reasons stay unchanged.
    notice.faceFallback = shownFallback(notice.faceFallback);
    notice.bodyFallback = shownFallback(notice.bodyFallback);
    return notice;
}

} // namespace orvane_diagnostic
