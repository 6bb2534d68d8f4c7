/*
 * Carries out one video render call of an OBS filter: it reads the newest settings record, decides
 * which stages the frame needs, feeds the face, body and geometry steps, and then draws the result
 * or lets the picture pass. A FrameRun holds what belongs to this call, while the filter's road
 * and session keep what lasts between frames. The decisions must be made before the resets and
 * feeds that use them, and OBS must have begun the filter before the input is captured or drawn.
 * An exception in run ends in fail, which picks its way out by whether the filter had begun.
 */
#include "core/render/render_road.h"

#include "core/filter/filter.h"
#include "core/module/log_exception.h"
#include "core/render/decisions/grade_technique.h"
#include "core/render/decisions/pipeline_decisions.h"
#include "core/render/draw/body_shift_prepass.h"
#include "core/render/draw/smooth_base_prepass.h"
#include "core/render/draw/draw_region.h"
#include "core/render/draw/render_outcome.h"
#include "core/render/draw/sharpen_prepass.h"
#include "core/render/frame/road_frame.h"
#include "core/render/steps/body_road.h"
#include "core/render/steps/face_road.h"
#include "core/render/steps/geometry_road.h"
#include "core/render/steps/geometry_stage_upload.h"
#include "core/render/steps/person_road.h"
#include "core/render/steps/profile_road.h"
#include "diagnostics/source_kind.h"
#include "gates/host_check.h"
#include "gates/update_gate.h"
#include "profiles/anchor_runtime.h"
#include "shaping/refine.h"

#include <chrono>
#include <memory>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

// The body-sync frame this frame draws in place of the filter's input, or null.
gs_texture_t* syncFrame(const RoadFrame& f) {
    // The texture still belongs to the slot's renderer, so the caller must not destroy it.
    return f.syncSlot ? gs_texrender_get_texture(f.road.bodySync.slot(*f.syncSlot).renderer.get()) : nullptr;
}

// What the steps use of the filter.
FilterParts filterParts(Filter& filter) {
    // The values are matched by position, so their order has to follow the fields of FilterParts.
    return FilterParts{&filter,
                       filter.source,
                       filter.session,
                       filter.effect,
                       filter.captureEffect,
                       filter.captureTexrender,
                       filter.bodyTexrender,
                       filter.geometryTexrender,
                       filter.params,
                       filter.faceWorker,
                       filter.bodyWorker,
                       filter.smoothFaceWorker,
                       filter.modelDir,
                       &onnxRuntimeLibrary,
                       filter.soloGate,
                       filter.recorder,
                       filter.lineESlim};
}

double msBetween(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One call of the road. Its members are what the outer failure handler needs to know.
class FrameRun {
public:
    // Dereferences the session, which is why renderFrame checks it before making a FrameRun.
    explicit FrameRun(Filter& filter) : filter_(filter), frame_(filterParts(filter), *filter.session, filter.road) {}

    void run();
    void fail() noexcept;

private:
    bool countRenderRate();
    void readSession();
    void decide(uint64_t nowMs);
    void resetPipelines();
    void finish(RenderState state, StatusCode code, bool drawCached);
    void draw(std::string_view technique);

    Filter& filter_;
    RoadFrame frame_;
    std::shared_ptr<const RenderInput> input_;
    FramePublication publication_;
    bool began_ = false;
};

// False when the filter's effect failed: the filter is skipped.
bool FrameRun::countRenderRate() {
    // Without panel state there is nothing to count and the frame is rendered as usual.
    PanelState* panel = filter_.panelState.get();
    if (!panel)
        return true;
    if (panel->effectFailure.load() != 0) {
        obs_source_skip_video_filter(frame_.filter.source);
        return false;
    }
    const auto now = static_cast<int64_t>(steadyMs());
    // Zero means that no window has started yet.
    if (panel->rateWindowStartMs == 0)
        panel->rateWindowStartMs = now;
    ++panel->rateFrames;
    const int64_t elapsed = now - panel->rateWindowStartMs;
    // The rate is rounded to the nearest whole number over the time that really passed: 61 frames
    // in 1016 ms give 60.04, stored as 60.
    if (elapsed >= 1000) {
        panel->renderRate.store(
            static_cast<int32_t>(static_cast<double>(panel->rateFrames) * 1000.0 / static_cast<double>(elapsed) + 0.5));
        panel->rateFrames = 0;
        panel->rateWindowStartMs = now;
    }
    panel->lastRenderMs.store(now);
    return true;
}

void FrameRun::readSession() {
    // The newest published record, taken without waiting; this frame keeps its own reference.
    input_ = frame_.session.renderInput.newest();
    if (input_) {
        // While a profile switch cross-fades, the blended record is drawn in place of the published one.
        frame_.uniforms = crossFadeProfile(frame_, *input_, steadyMs());
        // The stamps come from the published record even while a blended one is drawn, so outcomes
        // are reported against a publication the session knows.
        publication_.sequence = input_->publication;
        publication_.publishedAt = input_->publishedAt;
    }
    // A still-frame request is taken once; only a face grab that must wait puts it back.
    Session& session = frame_.session;
    // The exchange takes the request in one step, so no other frame can serve it too. A request
    // from another generation, say 7 when the session is at 8, is dropped here.
    const uint64_t request = session.pendingFrame.exchange(0);
    if (request != 0 && session.valid.load() && request == session.frameGeneration.load())
        frame_.stillRequest = request;
}

void FrameRun::decide(uint64_t nowMs) {
    RoadFrame& f = frame_;
    // Static because refine may refer to it; with a string on both sides of the choice no copy is
    // made.
    static const std::string none;
    const bool analysable = f.filter.effect && f.uniforms && f.hostAllowed && !f.uniforms->neutral;
    const std::string& refine = analysable ? f.uniforms->faceRefine : none;
    // The text is parsed only when it differs from the last one; the other frames reuse the stored
    // flag.
    if (refine != f.road.refineText) {
        f.road.refineText = refine;
        f.road.refineListNonEmpty = !face_shape::refineList(face_shape::parseRefine(refine)).empty();
    }
    DecisionFacts facts;
    facts.uniforms = f.uniforms;
    facts.hasEffect = f.filter.effect != nullptr;
    facts.hostAllowed = f.hostAllowed;
    facts.hasFaceWorker = f.filter.faceWorker != nullptr;
    facts.hasBodyWorker = f.filter.bodyWorker != nullptr;
    facts.modelFolder = !f.filter.modelDir.empty();
    facts.refineListNonEmpty = f.road.refineListNonEmpty;
    facts.nowMs = nowMs;
    facts.panelLease = f.session.panelLease.load();
    facts.grabUntil = f.session.grabUntil.load();
    if (const anchor::Runtime* runtime = f.session.profileRuntime.get()) {
        facts.recognitionRuntime = runtime->wantRecognition() || runtime->wantEnroll();
        // Bodies are gathered for the per-person plans only while these run and recognition is
        // wanted as well.
        facts.pairBodies = lineBRuns(f) && runtime->wantRecognition();
    }
    // The per-person applier's flags and plan as its last step left them (line B runs later).
    if (const ov::line_b::PairApplier* applier = f.road.person.pairApplier.get()) {
        // These are one frame old, since runLineB comes after the decision. Before the first
        // applier exists the facts keep their defaults.
        facts.planInForce = applier->needFace();
        facts.planBeauty = applier->needBeauty();
        facts.planBody = applier->needBody();
        facts.plan = f.road.person.pairPlan.get();
    }
    f.d = orvane::decide(facts);
}

void FrameRun::resetPipelines() {
    RoadFrame& f = frame_;
    RenderRoadState& road = f.road;
    resetFaceOnChange(f);
    resetBodyOnChange(f);
    // Zeroed in each frame, so a state from an earlier frame does not linger in the panel.
    if (filter_.panelState)
        filter_.panelState->bodyState.store(0);
    // The held frames are dropped when the sync state reports a change of target, size or wish, as
    // they would no longer fit the picture.
    if (road.sync.update(f.target, f.width, f.height, f.d.syncWanted))
        road.bodySync.reset(road.frameCounter, f.d.syncWanted);
    resetGeometryOnChange(f);
}

// The state is stored even if the drawing fails, but the outcome is recorded only for a picture
// that was really drawn.
void FrameRun::finish(RenderState state, StatusCode code, bool drawCached) {
    setRenderState(frame_.session, state);
    if (drawCached && !drawCachedInput(frame_.filter.source))
        return;
    recordOutcome(frame_.session, publication_, code, Clock::now());
}

// Has several ways out. Before the filter has begun, a frame is passed on by skipping the filter;
// after that the input OBS has captured must be drawn instead, which finish does.
void FrameRun::run() {
    RoadFrame& f = frame_;
    Session& session = f.session;
    RenderRoadState& road = f.road;
    if (!countRenderRate())
        return;
    // Asked before the session is read, so a blocked frame takes neither a record nor a pending
    // still-frame request.
    if (ov::gate::blocks()) {
        obs_source_skip_video_filter(f.filter.source);
        return;
    }

    readSession();
    f.hostAllowed = orvane_host::renderAllowed();
    f.now = Clock::now();
    f.inputTime = f.now;
    f.target = obs_filter_get_target(f.filter.source);
    // Without a target the size is 0 x 0, and that is also what the session shows.
    f.width = f.target ? obs_source_get_base_width(f.target) : 0;
    f.height = f.target ? obs_source_get_base_height(f.target) : 0;
    session.render.sourceWidth.store(f.width);
    session.render.sourceHeight.store(f.height);
    obs_source_t* parent = obs_filter_get_parent(f.filter.source);
    session.face.sourceKind.store(face_diagnostics::sourceKind(parent ? obs_source_get_id(parent) : nullptr));
    session.render.obsVersion.store(obs_get_version());
    // Cleared in advance, so a frame that leaves early does not report readiness from an earlier
    // one.
    session.render.faceRectInitialized.store(false);
    session.render.lutReady.store(false);

    const uint64_t nowMs = steadyMs();
    decide(nowMs);
    takeBoundFace(f);
    profileDecisions(f);
    resetPipelines();

    session.render.beautyEnabled.store(f.d.faceBeauty);
    session.render.renderSeenAtMs.store(nowMs);
    feedFace(f);
    storeHeldStill(f);

    // The cheapest way out: with no still frame to serve, nothing to draw, no face to stage and no
    // recognition wanted, the input need not be captured at all.
    if (f.stillRequest == 0 && !f.d.active && !f.stageFace && !f.d.recognitionWanted) {
        setRenderState(session, f.hostAllowed ? RenderState::Passthrough : RenderState::BlockedPassthrough);
        obs_source_skip_video_filter(f.filter.source);
        recordOutcome(session, publication_, f.hostAllowed ? StatusCode::PassedThrough : StatusCode::Blocked,
                      Clock::now());
        return;
    }

    // Direct rendering is ruled out so that the input ends up in a texture the later steps can
    // read. If beginning fails, nothing more is drawn and no outcome is recorded.
    if (!obs_source_process_filter_begin(f.filter.source, GS_RGBA, OBS_NO_DIRECT_RENDERING)) {
        setRenderState(session, RenderState::InputBeginFailed);
        if (f.d.faceNeeded)
            dropFaceState(f);
        return;
    }
    // From here on fail must draw the captured input instead of skipping the filter. The frame
    // counter counts only frames that got this far.
    began_ = true;
    ++road.frameCounter;
    // The answer is kept for the draw gate; the feeding steps in between run whatever it is.
    const bool hostAllowed2 = orvane_host::renderAllowed();

    // First of the frame's GPU work: its small luma copy is waited for, and so is whatever was
    // queued before it.
    const double motionMs = captureFaceMotion(f);
    serveStillFrame(f);
    stageFaceInput(f);
    feedBody(f);
    feedGeometry(f);
    if (f.d.syncWanted) {
        try {
            // A read-back may still be pending from an earlier frame, so its stamp must equal the
            // current counter. This needs stageFaceInput to have run already.
            const bool faceStaged = road.faceReadback.pending() && road.facePipeline.staged.frame == road.frameCounter;
            f.syncSlot =
                road.bodySync.capture(f.filter.source, f.width, f.height, road.frameCounter, f.inputTime, faceStaged);
        } catch (...) {
            // Without a slot, draw falls back to the filter's own input, so a failed capture costs
            // the sync but not the picture.
            f.syncSlot.reset();
            logException("body_sync");
        }
    }
    decideMultiPerson(f);
    publishPeople(f);
    // Leaves the plan and the applier's flags that decide reads in the next frame.
    runLineB(f);

    // Draw gate.
    const bool hostAllowed3 = orvane_host::renderAllowed();
    // The steps above have already run, so still frames and recognition are served even when
    // nothing is drawn. An inactive frame counts as passed through, while a single refusal among
    // the three host answers makes it blocked.
    if (!(f.d.active && hostAllowed2 && hostAllowed3)) {
        publishLiveState(f, Clock::now());
        const bool allowed = f.hostAllowed && hostAllowed2 && hostAllowed3;
        finish(allowed ? RenderState::Passthrough : RenderState::BlockedPassthrough,
               allowed ? StatusCode::PassedThrough : StatusCode::Blocked, true);
        return;
    }

    // From here on f.uniforms is dereferenced without a test, so the decision may be active only
    // when uniforms are present.
    LaterStageUpload later = prepareLaterStages(f);
    bodyValues(f, later);
    const SharpenPrepassInput prepassInput{f.filter.source, syncFrame(f), f.width, f.height};
    gs_texture_t* const sharpened = drawSharpenPrepass(f.filter.params, f.filter.effect, road.textures, *f.uniforms,
                                                       laterStagesDraw(later.values), prepassInput);
    gs_texture_t* const bodyShift =
        drawBodyShiftPrepass(f.filter.params, f.filter.effect, road.textures, later.values, prepassInput);
    // Comes after both prepasses because their textures are among the parameters it sets.
    const Upload upload = uploadEffectParameters(f.filter.params, road.textures, session,
                                                 UploadFrame{*f.uniforms, f.width, f.height, &later.values,
                                                             later.warpAtlas, later.makeupAtlas, sharpened, bodyShift});
    if (upload.result == UploadResult::LutFallback) {
        finish(RenderState::LutFallback, StatusCode::PassedThrough, true);
        return;
    }
    const FaceUpload face = uploadFace(f);
    uploadBeautyMaps(f, f.filter.params);
    sampleGeometryStatistics(f);
    // Asked once more after the uploads and before the effect is drawn: a refusal at this point
    // still shows the untouched input.
    if (!orvane_host::renderAllowed()) {
        finish(RenderState::BlockedPassthrough, StatusCode::Blocked, true);
        return;
    }
    // Taken before the draw, so the upload delay reported below does not include drawing.
    const SteadyTime uploaded = Clock::now();
    const bool faceDrawn = settleFaceValidity(f);
    // A drawn face adds face beauty inside its region over the upload's grade technique; with a later
    // stage (makeup, warp, shape colour) the face and that stage are drawn by their own technique over
    // the pixels they can touch, and a region too large for the face road takes the pixel road.
    // Two faces apart are drawn each over its own region.
    const FaceFrameDraw faceDraw = faceFrameDraw(upload.technique, face.regions, f.width, f.height);
    // Warps and makeup tiles are drawn only over the pixels they can touch where those are few.
    const FaceFrameDraw frameDraw = !faceDrawn ? laterFrameDraw(upload.technique, later.values, f.width, f.height)
                                    : upload.laterStages
                                        ? laterFaceFrameDraw(upload.laterFaceTechnique, upload.drawRegionTechnique,
                                                             hullOf(face.regions), later.values, f.width, f.height)
                                        : faceDraw;
    // The region must come from the same frameDraw that supplies the technique in the cases
    // without a face or with a later stage. With a face alone, frameDraw equals faceDraw and the
    // region fits as well.
    uploadDrawRegion(f.filter.params, frameDraw);
    // With face beauty's extras off the face road's twin without their work draws the same picture.
    const bool extras = beautyExtrasOn(f.uniforms->params, road.person.mapsValid);
    // Three cases: a later stage brings its own combined technique, the main technique is replaced
    // by the face technique, and a regional one by its beauty twin. The result is used only when a
    // face is drawn.
    const std::string_view faceTechnique = upload.laterStages ? frameDraw.technique
                                           : faceDraw.technique == kMainTechnique
                                               ? kFaceTechnique
                                               : faceBeautyTechnique(faceDraw.technique, extras);
    // Smoothing's rings from the skin smoothing base where the face technique has a twin reading it;
    // without the base the face technique works them out itself.
    const std::string_view onBase =
        faceDrawn ? drawSmoothBasePrepass(f.filter.params, f.filter.effect, road.textures, *f.uniforms, faceTechnique,
                                          prepassInput)
                  : std::string_view{};
    draw(faceDrawn ? (onBase.empty() ? faceTechnique : onBase) : frameDraw.technique);
    if (faceDrawn)
        session.face.appliedFrames.fetch_add(1);

    // Motion time is charged only when the bound textures belong to this frame's face result.
    const bool thisResultMoved = road.faceTextures.bound && road.faceTextures.bound == f.face && f.d.faceBeauty;
    const double motionUpdateMs = thisResultMoved ? face.motionMs : 0.0;
    // Motion is taken out of the delay because it is reported separately: 5 ms from start to
    // upload with 2 ms of motion leaves 3 ms. The value -1 marks a frame that bound no new result.
    const double uploadDelayMs =
        face.newlyBound ? std::max(0.0, msBetween(face.start, uploaded) - motionUpdateMs) : -1.0;
    // Caught here because the picture is already submitted; reaching fail would draw the plain
    // input over it.
    try {
        afterDrawDiagnostics(f, faceDrawn, motionMs + motionUpdateMs, uploadDelayMs);
    } catch (...) {
        logException("replay diagnostics");
    }
    recordOutcome(session, publication_, StatusCode::Drawn, Clock::now());
}

void FrameRun::draw(std::string_view technique) {
    RoadFrame& f = frame_;
    const gs::BlendStateScope blend;
    // Blending for premultiplied colour: the source is added in full and the target keeps the
    // share alpha leaves, so 0.75 of it at alpha 0.25.
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    uploadCompareSplit(f.filter.params,
                       previewSplit(f.session.previewMode.load(), f.session.previewUntil.load(), steadyMs()), f.width);
    f.filter.recorder.saveDrawValues(f.filter.effect, technique);
    bool drawn = false;
    // A held body-sync frame is drawn in place of the input. If there is none, or its draw reports
    // false, OBS draws the captured input with the same technique, so one of the two is submitted.
    if (f.syncSlot)
        drawn = drawBodySyncFrame(f.filter.effect, syncFrame(f), technique);
    // Technique names are literals: their views end in a NUL.
    if (!drawn)
        obs_source_process_filter_tech_end(f.filter.source, f.filter.effect, 0, 0, technique.data());
    setRenderState(f.session, RenderState::GradedSubmitted);
    f.session.render.drawSubmissions.fetch_add(1);
}

void FrameRun::fail() noexcept {
    logException("render");
    // Guarded a second time because the function is noexcept: an exception leaving it would end
    // the process.
    try {
        setRenderState(frame_.session, RenderState::ExceptionFallback);
        // Skipping is possible only while the filter has not begun; afterwards the captured input
        // is drawn and its outcome recorded if that succeeds.
        if (!began_) {
            obs_source_skip_video_filter(frame_.filter.source);
            return;
        }
        if (drawCachedInput(frame_.filter.source))
            recordOutcome(frame_.session, publication_,
                          orvane_host::renderAllowed() ? StatusCode::PassedThrough : StatusCode::Blocked, Clock::now());
    } catch (...) {
        logException("render");
    }
}

} // namespace

// The border towards OBS, which exceptions must not cross. A filter without a session draws
// nothing.
void renderFrame(Filter* filter) noexcept {
    if (!filter || !filter->session)
        return;
    // Declared outside the try block so that the handler can still reach it, with began_ and the
    // publication stamps as run left them.
    FrameRun frame(*filter);
    try {
        frame.run();
    } catch (...) {
        frame.fail();
    }
}

} // namespace orvane
