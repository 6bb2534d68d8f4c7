/*
 * Turns one session's live state into diagnostic JSON and then into the report text. Render and
 * face figures are copied from atomics, one load each, so a report taken while frames are drawn
 * may mix values of neighbouring frames. Settings and uniforms come from the newest render input
 * and are read only while the session mutex is held. The report builder decides once whether the
 * session is live, then joins the common part, the live sections and the caller's window object.
 */
#include "core/session/session_report.h"

#include "core/session/session.h"
#include "diagnostics/render_binding.h"
#include "diagnostics/runtime_report.h"
#include "face/face_runtime.h"
#include "gates/host_check.h"

#include <obs.h>

#include <mutex>

namespace orvane::render_diagnostics {

namespace {

// The values are passed by position, so their order must follow Binding's. Width and height are
// separate loads and may belong to different frames.
Binding bindingOf(const Session& session) {
    const RenderDiagnostics& r = session.render;
    return {r.state.load(),    r.sourceWidth.load(),    r.sourceHeight.load(), r.faceRectInitialized.load(),
            r.lutReady.load(), r.drawSubmissions.load()};
}

// The index links the two arrays: groups[i] belongs to uniformGroupNames[i]. A name that params
// lacks leaves its entry as UniformGroups created it.
UniformGroups groupsOf(const Uniforms& uniforms) {
    UniformGroups g;
    g.neutral = uniforms.neutral;
    g.globalIntensity = uniforms.intensity;
    for (size_t i = 0; i < uniformGroupNames.size(); ++i)
        if (const Param4* p = uniforms.params.find(uniformGroupNames[i]))
            g.groups[i] = std::array<float, 4>{p->x, p->y, p->z, p->w};
    return g;
}

} // namespace

nlohmann::json snapshot(Session& session) {
    // Read before the lock is tried, so the busy and removed answers carry the binding too.
    const Binding binding = bindingOf(session);
    std::unique_lock lock(session.mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return build(binding, ControlsState::Busy, nullptr);
    if (!session.valid.load())
        return build(binding, ControlsState::SessionRemoved, nullptr);
    // This shared pointer must outlive build: controls holds plain pointers into the input's
    // values and extra.
    const std::shared_ptr<const RenderInput> input = session.renderInput.newest();
    // Used while the session has no render input yet: controls then points at an empty map and the
    // default extras, and its uniforms stay null.
    static const std::map<std::string, double> noSettings;
    static const StudioExtra noExtra = studioDefaults();
    // Declared outside the branches because controls.uniforms keeps its address until build
    // returns.
    UniformGroups groups;
    Controls controls{&noSettings, &noExtra, nullptr};
    if (input) {
        controls.settings = &input->values;
        controls.extra = &input->extra;
        if (input->uniforms) {
            groups = groupsOf(*input->uniforms);
            controls.uniforms = &groups;
        }
    }
    return build(binding, ControlsState::Available, &controls);
}

} // namespace orvane::render_diagnostics

namespace orvane::face_diagnostics {

// Names do not always match their source: stageReadMs is captureMs and faceResultAgeMs is
// maskAgeMs. The frame stamp, beauty switch, worker state, OBS version and GPU state come from the
// render diagnostics, the others from the face diagnostics.
FaceValues valuesOf(const Session& session) {
    const FaceDiagnostics& f = session.face;
    const RenderDiagnostics& r = session.render;
    FaceValues v;
    v.faceStageStampMs = f.stagedAtMs.load();
    v.faceFrameStampMs = r.renderSeenAtMs.load();
    v.faceObservation = f.statusCode.load();
    v.facesApplied = f.count.load();
    v.faceError = f.error.load();
    v.detectedCount = f.detectedCount.load();
    v.rejectedCount = f.rejectedCount.load();
    v.limitedCount = f.limitedCount.load();
    v.detectorPasses = f.detectorPasses.load();
    v.activeSkinPixels = f.activeSkinPixels.load();
    v.smallRejected = f.smallRejected.load();
    v.presenceRejected = f.presenceRejected.load();
    v.meshAttempts = f.meshAttempts.load();
    v.geometryRejected = f.geometryRejected.load();
    v.semanticFacesRejected = f.semanticFacesRejected.load();
    v.bestMeshPresence = f.bestMeshPresence.load();
    v.minAcceptedMeshPresence = f.minAcceptedMeshPresence.load();
    v.faceBeautyWanted = r.beautyEnabled.load();
    v.faceWorkerBusy = r.workerBusy.load();
    v.faceInferenceMs = f.inferenceMs.load();
    v.faceInferencePeakMs = f.inferencePeakMs.load();
    v.stageReadMs = f.captureMs.load();
    v.stageReadPeakMs = f.capturePeakMs.load();
    v.faceResultAgeMs = f.maskAgeMs.load();
    v.faceCaptures = f.captures.load();
    v.inputRevalidated = f.inputRevalidated.load();
    v.roiTracked = f.roiTracked.load();
    v.identicalInputRevalidations = f.identicalInputRevalidations.load();
    v.revalidationMs = f.revalidationMs.load();
    v.inferenceInputAgeMs = f.inferenceInputAgeMs.load();
    v.appliedFrames = f.appliedFrames.load();
    v.staleFrames = f.staleFrames.load();
    v.fadedFrames = f.fadedFrames.load();
    v.semanticRejectedPixels = f.semanticRejectedPixels.load();
    v.orientationQuarterTurns = f.orientationQuarterTurns.load();
    v.orientationProbes = f.orientationProbes.load();
    v.skinToneGuard = f.skinToneGuard.load();
    v.parentSourceKind = f.sourceKind.load();
    v.obsVersion = r.obsVersion.load();
    v.faceGpuState = r.gpuState.load();
    v.faceSkinHue = f.skinHueDegrees.load();
    v.surroundingSkinPixels = f.surroundingSkinPixels.load();
    v.bodySkinPixels = f.bodySkinPixels.load();
    v.zoneSkinPixels = f.zoneSkinPixels.load();
    v.toneFaces = f.toneFaces.load();
    v.motionShiftPx = f.motionShiftPx.load();
    v.motionCompensatedFrames = f.motionCompensatedFrames.load();
    return v;
}

// Validity is handed on as a value instead of ending the call here.
nlohmann::json snapshot(const Session& session, uint64_t nowMs) {
    return snapshot(valuesOf(session), session.valid.load(), nowMs, face_detail::availableConcurrency());
}

} // namespace orvane::face_diagnostics

namespace orvane_diagnostic {

namespace {

HostFacts hostFacts() {
    HostFacts facts;
    try {
        const orvane_host::HostVerdict verdict = orvane_host::verdict();
        facts.checked = verdict.checked;
        facts.renderAllowed = verdict.renderingAllowed;
        facts.reason = verdict.code;
    } catch (...) {
        // Replaces the whole record, so nothing assigned before the throw survives. The early
        // return leaves the version empty.
        facts = HostFacts{true, false, "check_failed", {}};
        return facts;
    }
    // The check admits or rejects the OBS that runs this module: its version is the host's.
    const uint32_t version = obs_get_version();
    // OBS packs major, minor and patch into 8, 8 and 16 bits: 0x1E010002 gives 30, 1 and 2.
    facts.version = {version >> 24, (version >> 16) & 0xFFu, version & 0xFFFFu};
    return facts;
}

} // namespace

std::string runtimeReport(const std::shared_ptr<orvane::Session>& session, nlohmann::json nativeWindow) {
    // A null session and an invalidated one take the same path: empty performance figures and no
    // live sections. If the session is invalidated after this test, the render snapshot notices
    // under the lock and reports it as removed.
    const bool live = session && session->valid.load();
    const orvane::PerfSnapshot perf = live ? session->perf.snapshot() : emptyPerfSnapshot();
    nlohmann::json common = commonReport(live, perf, hostFacts());
    std::optional<LiveSections> sections;
    if (live) {
        sections = LiveSections{orvane::face_diagnostics::snapshot(*session, orvane::steadyMs()),
                                orvane::render_diagnostics::snapshot(*session), session->faceTiming.snapshot(),
                                renderNoticeJson(currentRenderNotice(session.get()))};
    }
    return finishReport(std::move(common), std::move(sections), std::move(nativeWindow));
}

} // namespace orvane_diagnostic
