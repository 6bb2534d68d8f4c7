#include "diagnostics/runtime_report.h"

#include "diagnostics/perf_diagnostics.h"
#include "diagnostics/providers.h"

#include <obs.h>

namespace orvane_diagnostic {

std::string buildName() {
    return "0.1.0-dev";
}

namespace {

nlohmann::json factsJson() {
    const SystemFactsProvider provider = systemFactsProvider.load();
    if (!provider)
        return nullptr;
    const SystemFacts f = provider();
    return {{"renderer", f.renderer},
            {"video_known", f.videoKnown},
            {"canvas", {f.canvasWidth, f.canvasHeight}},
            {"output", {f.outputWidth, f.outputHeight}},
            {"fps", {f.fpsNumerator, f.fpsDenominator}},
            {"outputs", {{"streaming", f.streaming}, {"recording", f.recording}, {"virtual_camera", f.virtualCamera}}},
            {"prebuild",
             {{"state", f.prebuildState},
              {"phase", f.prebuildPhase},
              {"main_ms", f.mainEffectMs},
              {"capture_ms", f.captureEffectMs}}}};
}

nlohmann::json noticeJson(const void* session) {
    const RenderNoticeProvider provider = renderNoticeProvider.load();
    if (!provider || !session)
        return nullptr;
    const RenderNotice n = provider(session);
    return {{"known", n.known},
            {"effect_state", n.effectState},
            {"layers_on_source", n.layersOnSource},
            {"face_state", n.faceState},
            {"body_state", n.bodyState},
            {"render_calls_per_second", n.renderCallsPerSecond}};
}

nlohmann::json perfJson(const orvane::PerfDiagnostics& perf) {
    nlohmann::json stages = nlohmann::json::object();
    for (size_t i = 0; i < orvane::PerfDiagnostics::kStages; ++i) {
        const auto ring = perf.ring(static_cast<orvane::PerfDiagnostics::Stage>(i));
        double peak = 0.0;
        for (size_t k = 0; k < ring.count; ++k)
            peak = std::max(peak, ring.samples[k]);
        stages[orvane::PerfDiagnostics::kStageNames[i]] = {{"samples", ring.total}, {"peak_ms", peak}};
    }
    return stages;
}

} // namespace

std::string runtimeReport(const FilterFacts* filter, const nlohmann::json& extra) {
    nlohmann::json report = {{"kind", "runtime_diagnostics"},
                             {"build", buildName()},
                             {"obs_version", obs_get_version_string()},
                             {"system", factsJson()}};
    if (filter) {
        report["session"] = {{"valid", filter->valid},
                             {"render_state", filter->renderState},
                             {"live_solo", filter->liveSolo},
                             {"replay_state", filter->replayState},
                             {"perf", filter->perf ? perfJson(*filter->perf) : nlohmann::json(nullptr)},
                             {"notice", noticeJson(filter->noticeKey)}};
    }
    if (extra.is_object())
        report["extra"] = extra;
    return report.dump(2);
}

} // namespace orvane_diagnostic
