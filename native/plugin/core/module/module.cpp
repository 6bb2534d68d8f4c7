/*
 * Starts and stops the plug-in's process-wide services, reacts to OBS frontend events and supplies
 * diagnostics. Loading registers the filter first and gives up if that is refused, then starts the
 * services, stores the two providers and precompiles the effects. Without a graphics context,
 * prebuildDeferred carries the compilation over to the finished-loading event. Its results go into
 * cachedFacts, which currentFacts copies and completes with live system, video and output values.
 * Unloading withdraws the providers and the event callback before it clears the sessions and shuts
 * down the panels.
 */
#include "core/module/module.h"

#include "body/body_shape_math.h"
#include "body/pose_engine.h"
#include "face/face_runtime.h"
#include "face/ort/ort_loader.h"
#include "geometry/smooth_face_worker.h"

#include "core/filter/filter_properties.h"
#include "core/filter/filter_source.h"
#include "core/filter/panel_state.h"
#include "core/module/collection.h"
#include "core/module/host_entry_points.h"
#include "core/module/log_exception.h"
#include "core/module/module_files.h"
#include "core/module/output_activity.h"
#include "core/module/panel_services.h"
#include "core/module/screenshot_services.h"
#include "core/render/lines/line_writer.h"
#include "core/session/session.h"
#include "core/session/session_panel.h"
#include "core/ui/dialog.h"
#include "gates/host_check.h"
#include "gates/update_gate.h"
#include "native_panel/panels.h"
#include "panel/embedded_panel.h"
#include "platform/graphics_adapter.h"
#include "platform/os_version.h"
#include "profiles/store_warnings.h"
#include "studio/schemes/scheme_key.h"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace orvane {
namespace {

using orvane_diagnostic::RenderNotice;
using orvane_diagnostic::SystemFacts;

SystemFacts initialFacts() {
    return SystemFacts{};
}

std::mutex factsMutex; // guards cachedFacts
// Holds only what prebuild learns; currentFacts fills in the other values afresh on each call.
SystemFacts cachedFacts = initialFacts();

// The same function and null data pointer must be used to add and to remove the callback, since
// OBS matches on both.
void frontendCallback(enum obs_frontend_event event, void* data) {
    frontendEvent(static_cast<int>(event), data);
}

const char* phaseName(int phase) {
    return phase == 1 ? "module_load" : "finished_loading";
}

uint32_t wholeMs(std::chrono::steady_clock::duration d) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void prewarm() {
    if (std::shared_ptr<Session> session = firstBoundSession()) {
        // A bound session can still belong to an earlier collection epoch, so being alive is
        // checked separately.
        if (session->alive())
            prewarmEmbeddedPanel(panelSubjectOf(session));
        else
            blog(LOG_INFO, "[Norlite window] prewarm skipped: session not alive");
    } else
        blog(LOG_INFO, "[Norlite window] prewarm skipped: no bound orvane filter");
}

void invalidateAll() {
    // Sessions are invalidated first, so they no longer count as valid while their panels close.
    invalidateAllSessions();
    closePanels();
    closeEmbeddedPanels();
}

// Must be called between obs_enter_graphics and obs_leave_graphics. Null means an empty path or a
// failed compilation.
gs_effect_t* compile(const std::string& path) {
    if (path.empty())
        return nullptr;
    return gs_effect_create_from_file(path.c_str(), nullptr);
}

void prebuild(int phase) {
    // A missing default effect is taken to mean that OBS has no graphics yet. Only phase 1 asks
    // for a retry; phase 2 just logs and leaves compilation to the filters.
    if (!obs_get_base_effect(OBS_EFFECT_DEFAULT)) {
        if (phase == 1) {
            prebuildDeferred.store(true);
            std::lock_guard lock(factsMutex);
            // State 3 marks a postponed prebuild; further down, 1 means the main effect compiled
            // and 2 that it did not.
            cachedFacts.prebuildState = 3;
            cachedFacts.prebuildPhase = 1;
        }
        blog(LOG_INFO, "[orvane native] 4.9.1 effect prebuild: no graphics context yet (%s)%s", phaseName(phase),
             phase == 1 ? "; retrying when OBS finishes loading" : "; filters compile on first use as before");
        return;
    }
    // From here the attempt counts as made, so finished loading does not repeat it even if a
    // compilation fails.
    prebuildDeferred.store(false);
    const std::string mainPath = moduleDataFile("orvane.effect");
    const std::string capturePath = moduleDataFile("capture.effect");
    const auto t0 = std::chrono::steady_clock::now();
    obs_enter_graphics();
    gs_effect_t* main = compile(mainPath);
    const auto t1 = std::chrono::steady_clock::now();
    gs_effect_t* capture = compile(capturePath);
    const auto t2 = std::chrono::steady_clock::now();
    const int deviceType = gs_get_device_type();
    platform_graphics::AdapterStrings adapter;
    // The OpenGL strings can only be read while the graphics context is current, so this comes
    // before obs_leave_graphics.
    if (deviceType == GS_DEVICE_OPENGL)
        adapter = platform_graphics::currentOpenGlAdapter();
    // libobs keeps effects loaded from a file in its cache and does not free them here, which is
    // why later filters can reuse them. A null effect is accepted.
    gs_effect_destroy(capture);
    gs_effect_destroy(main);
    obs_leave_graphics();

    const uint32_t mainMs = wholeMs(t1 - t0);
    const uint32_t captureMs = wholeMs(t2 - t1);
    {
        // Taken only after the graphics context has been left, so the two locks are not held
        // together.
        std::lock_guard lock(factsMutex);
        cachedFacts.renderer = deviceType == GS_DEVICE_OPENGL ? 1u : deviceType == GS_DEVICE_DIRECT3D_11 ? 2u : 0u;
        cachedFacts.glVendor = std::move(adapter.vendor);
        cachedFacts.glRenderer = std::move(adapter.renderer);
        cachedFacts.glVersion = std::move(adapter.version);
        // Only the main effect decides the state and the log level; a failed capture.effect shows
        // just in the text of the log line.
        cachedFacts.prebuildState = main ? 1u : 2u;
        cachedFacts.prebuildPhase = static_cast<uint32_t>(phase);
        cachedFacts.mainEffectMs = mainMs;
        cachedFacts.captureEffectMs = captureMs;
    }
    blog(main ? LOG_INFO : LOG_WARNING,
         "[orvane native] 4.9.1 effect prebuild (%s): orvane.effect %s in %u ms, capture.effect %s in %u ms; filters "
         "created later reuse OBS's cached effect",
         phaseName(phase), main ? "ready" : "FAILED", mainMs, capture ? "ready" : "FAILED", captureMs);
}

void handleEvent(int event) {
    // The update gate and the output activity see every event, including those the switch ignores.
    ov::gate::frontendEvent(event);
    outputActivity().update(event);
    switch (event) {
    case OBS_FRONTEND_EVENT_FINISHED_LOADING:
        if (void* window = obs_frontend_get_main_window())
            orvane_dialog::setOwnerWindow(window);
        prewarm();
        // exchange reads and clears the flag in one step, so one postponement leads to one retry
        // at most.
        if (prebuildDeferred.exchange(false))
            prebuildEffects(2);
        break;
    case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED:
        // The changing event has already invalidated the old sessions and closed the panels, so
        // this prepares a panel for a filter of the new collection.
        prewarm();
        break;
    case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
        invalidateAll();
        break;
    case OBS_FRONTEND_EVENT_EXIT:
        orvane_dialog::closeAll();
        invalidateAll();
        break;
    default:
        break;
    }
}

} // namespace

void frontendEvent(int event, void*) noexcept {
    // An exception skips the remaining steps of this event only; later events are handled as
    // usual.
    guarded("frontend event", [&] { handleEvent(event); });
}

void prebuildEffects(int phase) noexcept {
    try {
        prebuild(phase);
    } catch (...) {
        // Logged as a warning, not an error, because nothing depends on the prebuild: it only
        // saves time on first use.
        blog(LOG_WARNING,
             "[orvane native] 4.9.1 effect prebuild skipped after an error; filters compile on first use as before");
    }
}

SystemFacts currentFacts() {
    SystemFacts facts = initialFacts();
    try {
        // The lock covers just the copy, so the system and video queries below do not hold up
        // prebuild.
        std::lock_guard lock(factsMutex);
        facts = cachedFacts;
    } catch (...) {
        return facts;
    }
    guarded("system facts", [&] {
        platform_os::OsVersion os = platform_os::readOsVersion();
        facts.osName = std::move(os.name);
        facts.osId = std::move(os.id);
        facts.osVersionId = std::move(os.versionId);
        facts.kernelRelease = std::move(os.kernelRelease);
        facts.kernelVersion = std::move(os.kernelVersion);
        facts.machine = std::move(os.machine);
    });
    // Guarded apart from the system version, so a failure in one block does not stop the other
    // from filling its fields.
    guarded("system facts", [&] {
        using VideoInfoFn = bool (*)(obs_video_info*);
        const auto videoInfo = hostEntryPoint<VideoInfoFn>("obs_get_video_info");
        obs_video_info ovi{};
        // If the entry point is missing or returns false, the video fields keep their initial
        // values and videoKnown is not set.
        if (videoInfo && videoInfo(&ovi)) {
            facts.videoKnown = 1;
            facts.canvasWidth = ovi.base_width;
            facts.canvasHeight = ovi.base_height;
            facts.outputWidth = ovi.output_width;
            facts.outputHeight = ovi.output_height;
            facts.fpsNumerator = ovi.fps_num;
            facts.fpsDenominator = ovi.fps_den;
            facts.outputFormat = static_cast<int32_t>(ovi.output_format);
            facts.colorSpace = static_cast<int32_t>(ovi.colorspace);
            facts.colorRange = static_cast<int32_t>(ovi.range);
        }
    });
    const auto codes = outputActivity().codes();
    facts.streaming = codes[0];
    facts.recording = codes[1];
    facts.virtualCamera = codes[2];
    return facts;
}

RenderNotice noticeFor(const void* address) {
    RenderNotice notice;
    try {
        // The address is only compared, never dereferenced. It must have a panel state and also
        // match a session that still exists; the strong reference then keeps that session alive
        // until the notice is filled.
        const std::shared_ptr<PanelState> state = panelStateOf(address);
        if (!state)
            return notice;
        std::shared_ptr<Session> session;
        for (auto& live : liveSessions())
            if (live.get() == address)
                session = live;
        // A session that is gone or invalidated yields the untouched notice, without known being
        // set.
        if (!session || !session->valid.load())
            return notice;
        notice.known = true;
        notice.effect = static_cast<uint32_t>(state->effectFailure.load());
        notice.layersOnSource = layersOnSameSource(address);
        const int64_t last = state->lastRenderMs.load();
        const auto now = static_cast<int64_t>(steadyMs());
        const int32_t rate = state->renderRate.load();
        // The rate counts only if the last render is at most 2000 ms old. With last = 10000 and
        // rate = 60, now = 11500 gives 60 and now = 12001 gives 0. A last of 0 or one later than
        // now also gives 0.
        notice.renderCallsPerSecond =
            (last != 0 && last <= now && now - last <= 2000 && rate > 0) ? static_cast<uint32_t>(rate) : 0;
        // Clamped before the unsigned cast, so -1 becomes 0 instead of a huge number, and 7
        // becomes 3.
        notice.faceState = static_cast<uint32_t>(std::clamp(session->render.gpuState.load(), 0, 3));
        // A fallback reason is reported only from state 2 upwards; below that the field is 0.
        notice.faceFallback = notice.faceState >= 2 ? static_cast<uint32_t>(faceGpuFallbackReason()) : 0;
        notice.bodyState = static_cast<uint32_t>(std::clamp(state->bodyState.load(), 0, 3));
        notice.bodyFallback = notice.bodyState >= 2 ? static_cast<uint32_t>(body_shape::gpuFallbackReason()) : 0;
        const auto codes = outputActivity().codes();
        notice.streaming = codes[0];
        notice.recording = codes[1];
        notice.virtualCamera = codes[2];
    } catch (...) {
        // A fresh notice is returned so that a half-filled one never reaches the caller.
        return RenderNotice{};
    }
    return notice;
}

bool moduleLoad() noexcept {
    try {
        // Comes first, so a refused registration returns before any service has been started.
        if (!registerFilterSource()) {
            blog(LOG_ERROR, "[orvane native] filter registration refused: %s is already registered", kFilterId);
            return false;
        }
        // On OBS's thread, before any of the plug-in's threads exists.
        keepOrtTelemetryOff();
        orvane_dialog::start();
        ov::gate::moduleLoad();
        obs_frontend_add_event_callback(frontendCallback, nullptr);
    } catch (...) {
        logException("module load");
        return false;
    }
    // From here on a guarded step that throws is logged and loading continues; the result stays
    // true.
    guarded("line writer", [] { render_lines::startLineWriter(); });
    guarded("scheme key", [] {
        // With an empty path the key folder is simply not set.
        if (const std::string folder = moduleDataFile(""); !folder.empty())
            setShippedSchemeKeyFolder(folder);
    });
    guarded("host check", [] { orvane_host::start(); });
    guarded("screenshot services", [] { installScreenshotServices(); });
    startPanelServices();
    guarded("geometry log", [] {
        // A string_view need not end in a null character, so the length is passed to the format
        // explicitly. The two sinks below do the same.
        geometry::setLogSink(
            [](std::string_view line) { blog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data()); });
    });
    guarded("body log", [] {
        body_shape::setLogSink(
            [](std::string_view line) { blog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data()); });
    });
    guarded("profile store log", [] {
        anchor::setStoreLogSink(
            [](std::string_view line) { blog(LOG_WARNING, "%.*s", static_cast<int>(line.size()), line.data()); });
    });
    orvane_diagnostic::systemFactsProvider().store(currentFacts);
    orvane_diagnostic::renderNoticeProvider().store(noticeFor);
    // Runs after the providers are stored; if graphics is not ready, loading still completes and
    // the work waits for the frontend event.
    prebuildEffects(1);
    blog(LOG_INFO, "[orvane native] module loaded (libobs %s, built against API %u, obs_source_info %zu bytes)",
         obs_get_version_string(), static_cast<unsigned>(LIBOBS_API_VER), sizeof(obs_source_info));
    return true;
}

void moduleUnload() noexcept {
    // Each step is guarded on its own: a failing step is logged and the next one still runs, so
    // the update worker is always joined and the relay always stopped before the module goes away.
    ov::gate::moduleUnload();
    // Withdrawn before the sessions they report on are cleared.
    orvane_diagnostic::systemFactsProvider().store(nullptr);
    orvane_diagnostic::renderNoticeProvider().store(nullptr);
    orvane_host::stop();
    // Removed before the sessions and panels go, so a late frontend event cannot prewarm a panel
    // during the shutdown.
    guarded("module unload", [] { obs_frontend_remove_event_callback(frontendCallback, nullptr); });
    guarded("module unload", [] { clearSessions(); });
    shutdownPanels();
    shutdownEmbeddedPanels();
    stopPanelServices();
    guarded("screenshot workers", [] { stopScreenshotWorkers(); });
    guarded("module unload", [] { orvane_dialog::stop(); });
    // The sinks are functions inside this module, so they are detached before its code can be
    // unloaded.
    guarded("module unload", [] { geometry::setLogSink(nullptr); });
    guarded("module unload", [] { body_shape::setLogSink(nullptr); });
    guarded("module unload", [] { anchor::setStoreLogSink(nullptr); });
    render_lines::stopLineWriter();
    blog(LOG_INFO, "[orvane native] module unloaded");
}

} // namespace orvane
