/*
 * Turns facts gathered by the caller into the nested JSON object of the diagnostics report, then
 * into text. commonReport builds the header and adds the host verdict and machine facts;
 * finishReport takes such an object, adds what only a live session has and serialises it. Codes
 * become words through fixed lists, and facts that were not read come out as zero, an empty list
 * or a placeholder word. nlohmann::json keeps object keys sorted, so the written order is
 * alphabetical whatever the order of insertion here.
 */
#include "diagnostics/runtime_report.h"

#include "diagnostics/word_lists.h"

namespace orvane_diagnostic {

namespace {

nlohmann::json performance(const orvane::PerfSnapshot& perf) {
    nlohmann::json stages = nlohmann::json::array();
    for (size_t i = 0; i < orvane::kPerfStages; ++i) {
        // The stages of a busy snapshot are not read. Each stage is still listed under its name
        // with default values, so the array has kPerfStages entries either way.
        const orvane::PerfStageSummary s = perf.busy ? orvane::PerfStageSummary{} : perf.stages[i];
        stages.push_back({{"stage", orvane::kPerfStageNames[i]},
                          {"samples", s.samples},
                          {"total_samples", s.total},
                          {"p50_ms", s.p50},
                          {"p95_ms", s.p95},
                          {"max_ms", s.max}});
    }
    // The mask keeps the index inside the four words of renderPaths: path 2 gives "passthrough",
    // while 5 would give 5 & 3 = 1, "graded", and not "UNKNOWN".
    return {{"last_observed_render_path", renderPaths[perf.path & 3u]},
            {"last_observed_sequence", perf.sequence},
            {"sample_limit", kSampleLimit},
            {"scope", "OBS callback samples; not FPS, GPU time or visible output acceptance"},
            {"stages", std::move(stages)}};
}

template <class T>
T whenKnown(bool known, T value) {
    // T{} is 0 for a number, so a reader needs the "known" flag of the same section to tell an
    // unread 0 from a real one.
    return known ? value : T{};
}

// A text of the platform, or "unknown" when it could not be read.
std::string_view textOrUnknown(const std::string& text) {
    // The result may point into the caller's string, which must stay alive until the view has been
    // copied into JSON.
    return text.empty() ? std::string_view("unknown") : std::string_view(text);
}

// Keeps two cases apart: "not_read" when the video facts are missing, "UNKNOWN" when they were
// read but the code is outside the list. With videoFormats, a known code 2 gives "nv12" and a
// known 26 gives "UNKNOWN".
std::string_view videoWord(bool known, const auto& words, int32_t code) {
    return known ? wordOf(words, code) : std::string_view("not_read");
}

} // namespace

orvane::PerfSnapshot emptyPerfSnapshot() {
    return orvane::PerfSnapshot{};
}

// "partial" covers two cases: no session at all, or a session whose snapshot was busy. In the
// second case "session_available" stays true, which tells them apart.
nlohmann::json report(bool sessionAvailable, const orvane::PerfSnapshot& perf) {
    return {{"build", buildName},
            {"edition", edition},
            {"kind", "obs_runtime"},
            {"partial", !sessionAvailable || perf.busy},
            {"performance", performance(perf)},
            {"privacy", "fixed_states_and_numbers_only"},
            {"schema", 1},
            {"session_available", sessionAvailable}};
}

nlohmann::json host(bool checked, bool allowed, std::string_view reason, const std::array<uint32_t, 3>& version) {
    std::string obsVersion;
    // An all-zero version counts as not read and leaves the text empty, even after a check. One
    // non-zero part is enough: {31, 0, 2} gives "31.0.2".
    if (checked && (version[0] != 0 || version[1] != 0 || version[2] != 0))
        obsVersion = std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
    // The reason passes through only when it equals a listed word, so free text cannot enter the
    // report. An unchecked host is "not_checked" whatever `allowed` says.
    return {{"obs_version", obsVersion},
            {"reason", fixed(reason, hostReasons)},
            {"verdict", !checked  ? "not_checked"
                        : allowed ? "admitted"
                                  : "rejected"}};
}

nlohmann::json systemSection(const SystemFacts& f) {
    // Only the value 1 counts as known; any other value is treated like 0.
    const bool os = f.osKnown == 1;
    const bool gpu = f.adapterKnown == 1;
    const bool video = f.videoKnown == 1;
    nlohmann::json driver = nlohmann::json::array();
    // Depends on its own flag and not on the adapter's, so the version can be present while the
    // other GPU numbers are zeroed, or the reverse. An unread version is an empty array.
    if (f.driverKnown == 1)
        for (uint32_t part : f.driverVersion)
            driver.push_back(part);
    // In "obs_video" the sizes, frame rate and raw ids are written even when the facts are not
    // known; only the three words change to "not_read". The raw id beside each word still
    // identifies a code the lists do not hold.
    return {{"effect_prebuild",
             {{"capture_effect_ms", f.captureEffectMs},
              {"orvane_effect_ms", f.mainEffectMs},
              {"phase", wordOf(prebuildPhases, f.prebuildPhase)},
              {"state", wordOf(prebuildStates, f.prebuildState)}}},
            {"gpu",
             {{"dedicated_memory_mb", whenKnown(gpu, f.dedicatedMemoryMiB)},
              {"device_id", whenKnown(gpu, f.deviceId)},
              {"driver_version", std::move(driver)},
              {"known", gpu},
              {"model_name", "not_exported"},
              {"opengl_renderer", textOrUnknown(f.glRenderer)},
              {"opengl_vendor", textOrUnknown(f.glVendor)},
              {"opengl_version", textOrUnknown(f.glVersion)},
              {"renderer", wordOf(renderers, f.renderer)},
              {"revision", whenKnown(gpu, f.revision)},
              {"subsystem_id", whenKnown(gpu, f.subsystemId)},
              {"vendor_id", whenKnown(gpu, f.vendorId)}}},
            {"obs_outputs",
             {{"recording", wordOf(activityStates, f.recording)},
              {"streaming", wordOf(activityStates, f.streaming)},
              {"virtual_camera", wordOf(activityStates, f.virtualCamera)}}},
            {"obs_video",
             {{"canvas_height", f.canvasHeight},
              {"canvas_width", f.canvasWidth},
              {"color_format", videoWord(video, videoFormats, f.outputFormat)},
              {"color_format_id", f.outputFormat},
              {"color_range", videoWord(video, colorRanges, f.colorRange)},
              {"color_range_id", f.colorRange},
              {"color_space", videoWord(video, colorSpaces, f.colorSpace)},
              {"color_space_id", f.colorSpace},
              {"fps_den", f.fpsDenominator},
              {"fps_num", f.fpsNumerator},
              {"known", video},
              {"output_height", f.outputHeight},
              {"output_width", f.outputWidth}}},
            {"os",
             {{"architecture", textOrUnknown(f.machine)},
              {"id", textOrUnknown(f.osId)},
              {"kernel_release", textOrUnknown(f.kernelRelease)},
              {"kernel_version", textOrUnknown(f.kernelVersion)},
              {"name", textOrUnknown(f.osName)},
              {"version_id", textOrUnknown(f.osVersionId)}}},
            {"windows",
             {{"build", whenKnown(os, f.osBuild)},
              {"known", os},
              {"major", whenKnown(os, f.osMajor)},
              {"minor", whenKnown(os, f.osMinor)},
              {"ubr", whenKnown(os, f.osRevision)}}}};
}

nlohmann::json commonReport(bool sessionAvailable, const orvane::PerfSnapshot& perf, const HostFacts& verdict) {
    nlohmann::json common = report(sessionAvailable, perf);
    common["host"] = host(verdict.checked, verdict.renderAllowed, verdict.reason, verdict.version);
    // The facts are fetched anew for each report. If they come back as a temporary, it lives until
    // the end of this statement, long enough for the text views taken inside systemSection.
    common["system"] = systemSection(currentSystemFacts());
    return common;
}

std::string finishReport(nlohmann::json common, std::optional<LiveSections> live, nlohmann::json nativeWindow) {
    // Without live sections the four keys are left out altogether, not written as null, so a
    // reader must test for their presence. `live` is this function's own copy, so moving out of it
    // costs the caller nothing.
    if (live) {
        common["face_beauty"] = std::move(live->faceBeauty);
        common["render_diagnostics"] = std::move(live->renderDiagnostics);
        common["face_timing"] = std::move(live->faceTiming);
        common["render_context"] = std::move(live->renderContext);
    }
    if (!nativeWindow.is_null())
        common["native_window"] = std::move(nativeWindow);
    // Strict handling makes dump throw on invalid UTF-8 in any string, including the platform
    // texts, instead of replacing or dropping bytes; the caller then gets no text at all.
    return common.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
}

} // namespace orvane_diagnostic
