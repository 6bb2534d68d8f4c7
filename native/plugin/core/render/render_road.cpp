#include "core/render/render_road.h"

#include "core/filter/filter.h"
#include "core/module/log_exception.h"
#include "core/render/pipeline_decisions.h"
#include "core/render/render_outcome.h"
#include "gates/host_check.h"
#include "gates/update_gate.h"
#include "shaping/refine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace orvane {

bool PipelineSignature::update(obs_source_t* newTarget, uint32_t newWidth, uint32_t newHeight,
                               bool newWanted) noexcept {
    const bool changed = newTarget != target || newWidth != width || newHeight != height || newWanted != wanted;
    target = newTarget;
    width = newWidth;
    height = newHeight;
    wanted = newWanted;
    return changed;
}

namespace {

using Clock = std::chrono::steady_clock;

// The per-frame decisions of the road.
struct Decisions {
    bool passThrough = true;
    bool active = false;
    bool faceBeauty = false;
    bool faceAnalysis = false;
    bool bodyWanted = false;
    bool faceNeeded = false;
    float slimStrength = 0;
    bool shapeTableActive = false;
    bool shapingWanted = false;
    bool makeupWanted = false;
    bool recognitionWanted = false;
    bool geometryForEffects = false;
    bool geometryWanted = false;
    bool syncWanted = false;
    bool stillWanted = false;
    bool stageFace = false;
};

float clampUnit(float v, float lo, float hi) { return std::isnan(v) ? 0.0f : std::clamp(v, lo, hi); }

// The face shape table (25 x 4 floats, each clamped to -1..1) holds work: its first two values
// differ or any other value is non-zero.
bool shapeTableActive(const UniformParams& params) {
    for (size_t k = 0; k < UniformParams::kFaceShapeEntries; ++k) {
        const Param4 v = params.value(UniformParams::faceShape(k));
        const float c[4] = {clampUnit(v.x, -1, 1), clampUnit(v.y, -1, 1), clampUnit(v.z, -1, 1), clampUnit(v.w, -1, 1)};
        if (k == 0) {
            if (c[0] != c[1] || c[2] != 0 || c[3] != 0)
                return true;
        } else if (c[0] != 0 || c[1] != 0 || c[2] != 0 || c[3] != 0) {
            return true;
        }
    }
    return false;
}

float slimStrengthOf(const UniformParams& params) {
    const Param4 first = params.value(UniformParams::faceShape(0));
    if (first.x != first.y)
        return 0.0f;
    return clampUnit(params.value(UniformParams::kFaceSlim).x, 0, 1);
}

// One call of the road. Its members are what the outer failure handler needs to know.
class FrameRun {
public:
    explicit FrameRun(Filter& filter) : filter_(filter), session_(*filter.session), road_(filter.road) {}

    void run();
    void fail() noexcept;

private:
    void readSession();
    Decisions decide(bool hostAllowed, uint64_t nowMs);
    void resetPipelines(const Decisions& d);
    void finish(RenderState state, StatusCode code, bool drawCached);

    Filter& filter_;
    Session& session_;
    RenderRoadState& road_;
    std::shared_ptr<const RenderInput> input_;
    const Uniforms* uniforms_ = nullptr; // input_'s uniforms; null before the first publication
    FramePublication publication_;
    obs_source_t* target_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool began_ = false;
};

void FrameRun::readSession() {
    // The newest published record, taken without waiting; this frame keeps its own reference.
    input_ = session_.renderInput.newest();
    if (input_) {
        uniforms_ = input_->uniforms.get();
        publication_.sequence = input_->publication;
        publication_.publishedAt = input_->publishedAt;
    }
}

Decisions FrameRun::decide(bool hostAllowed, uint64_t nowMs) {
    Decisions d;
    const Uniforms* u = uniforms_;
    d.passThrough = !filter_.effect || !u || !hostAllowed || u->neutral;
    d.active = !d.passThrough;
    // No face worker runs in this build: face beauty and face analysis never start.
    d.faceBeauty = false;
    d.faceAnalysis = false;
    d.bodyWanted = d.active && filter_.bodyWorker && needsBodyShape(*u);
    d.faceNeeded = d.faceAnalysis;
    if (d.active) {
        d.slimStrength = slimStrengthOf(u->params);
        d.shapeTableActive = shapeTableActive(u->params);
    }

    static const std::string none;
    const std::string& refine = d.active ? u->faceRefine : none;
    if (refine != road_.refineText) {
        road_.refineText = refine;
        road_.refineListNonEmpty = !face_shape::refineList(face_shape::parseRefine(refine)).empty();
    }

    const bool modelFolder = !filter_.modelDir.empty();
    d.shapingWanted = (d.shapeTableActive || road_.refineListNonEmpty) && modelFolder;
    bool makeup = false;
    if (u && d.active)
        makeup = std::any_of(u->makeup.begin(), u->makeup.end(), [](float v) { return v > 0; });
    d.makeupWanted = makeup && modelFolder;
    d.recognitionWanted = false; // streamer recognition is not part of this build
    d.geometryForEffects =
        (d.shapingWanted || nowMs < session_.grabUntil.load() || d.makeupWanted || d.slimStrength > 0) && modelFolder;
    d.geometryWanted = d.geometryForEffects || (d.recognitionWanted && modelFolder);
    d.syncWanted = d.geometryForEffects || d.bodyWanted;
    return d;
}

void FrameRun::resetPipelines(const Decisions& d) {
    if (filter_.bodyWorker) {
        if (road_.body.update(target_, width_, height_, d.bodyWanted)) {
            filter_.bodyWorker->clear();
            ++road_.bodyGeneration;
        }
    }
    if (filter_.panelState)
        filter_.panelState->bodyState.store(0);
    road_.sync.update(target_, width_, height_, d.syncWanted);
    if (road_.geometry.update(target_, width_, height_, d.geometryWanted))
        ++road_.geometryGeneration;
}

void FrameRun::finish(RenderState state, StatusCode code, bool drawCached) {
    setRenderState(session_, state);
    if (drawCached && !drawCachedInput(filter_.source))
        return;
    recordOutcome(session_, publication_, code, Clock::now());
}

void FrameRun::run() {
    if (PanelState* panel = filter_.panelState.get()) {
        if (panel->effectFailure.load() != 0) {
            obs_source_skip_video_filter(filter_.source);
            return;
        }
        const auto now = static_cast<int64_t>(steadyMs());
        if (panel->rateWindowStartMs == 0)
            panel->rateWindowStartMs = now;
        ++panel->rateFrames;
        const int64_t elapsed = now - panel->rateWindowStartMs;
        if (elapsed >= 1000) {
            panel->renderRate.store(
                static_cast<int32_t>(static_cast<double>(panel->rateFrames) * 1000.0 / static_cast<double>(elapsed) + 0.5));
            panel->rateFrames = 0;
            panel->rateWindowStartMs = now;
        }
        panel->lastRenderMs.store(now);
    }
    if (ov::gate::blocks()) {
        obs_source_skip_video_filter(filter_.source);
        return;
    }

    readSession();
    const bool hostAllowed = orvane_host::renderAllowed();

    target_ = obs_filter_get_target(filter_.source);
    width_ = target_ ? obs_source_get_base_width(target_) : 0;
    height_ = target_ ? obs_source_get_base_height(target_) : 0;
    session_.render.sourceWidth.store(width_);
    session_.render.sourceHeight.store(height_);
    session_.render.obsVersion.store(obs_get_version());
    session_.render.faceRectInitialized.store(false);
    session_.render.lutReady.store(false);

    const uint64_t nowMs = steadyMs();
    const Decisions d = decide(hostAllowed, nowMs);
    resetPipelines(d);

    session_.render.beautyEnabled.store(d.faceBeauty);
    session_.render.renderSeenAtMs.store(nowMs);
    session_.render.workerBusy.store(false);

    if (!d.stillWanted && !d.active && !d.stageFace && !d.recognitionWanted) {
        setRenderState(session_, hostAllowed ? RenderState::Passthrough : RenderState::BlockedPassthrough);
        obs_source_skip_video_filter(filter_.source);
        recordOutcome(session_, publication_, hostAllowed ? StatusCode::PassedThrough : StatusCode::Blocked, Clock::now());
        return;
    }

    if (!obs_source_process_filter_begin(filter_.source, GS_RGBA, OBS_NO_DIRECT_RENDERING)) {
        setRenderState(session_, RenderState::InputBeginFailed);
        return;
    }
    began_ = true;
    ++road_.frameCounter;
    const bool hostAllowed2 = orvane_host::renderAllowed();

    // Draw gate.
    const bool hostAllowed3 = orvane_host::renderAllowed();
    if (!(d.active && hostAllowed2 && hostAllowed3)) {
        const bool allowed = hostAllowed && hostAllowed2 && hostAllowed3;
        finish(allowed ? RenderState::Passthrough : RenderState::BlockedPassthrough,
               allowed ? StatusCode::PassedThrough : StatusCode::Blocked, true);
        return;
    }

    const Upload upload =
        uploadEffectParameters(filter_.params, road_.textures, session_, UploadFrame{*uniforms_, width_, height_});
    if (upload.result == UploadResult::LutFallback) {
        finish(RenderState::LutFallback, StatusCode::PassedThrough, true);
        return;
    }
    if (!orvane_host::renderAllowed()) {
        finish(RenderState::BlockedPassthrough, StatusCode::Blocked, true);
        return;
    }
    uploadFaceValid(filter_.params, 0.0f);

    {
        const gs::BlendStateScope blend;
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
        uploadCompareSplit(filter_.params,
                           previewSplit(session_.previewMode.load(), session_.previewUntil.load(), steadyMs()), width_);
        // Technique names are literals: their views end in a NUL.
        obs_source_process_filter_tech_end(filter_.source, filter_.effect, 0, 0, upload.technique.data());
        setRenderState(session_, RenderState::GradedSubmitted);
        session_.render.drawSubmissions.fetch_add(1);
    }
    recordOutcome(session_, publication_, StatusCode::Drawn, Clock::now());
}

void FrameRun::fail() noexcept {
    logException("render");
    try {
        setRenderState(session_, RenderState::ExceptionFallback);
        if (!began_) {
            obs_source_skip_video_filter(filter_.source);
            return;
        }
        if (drawCachedInput(filter_.source))
            recordOutcome(session_, publication_,
                          orvane_host::renderAllowed() ? StatusCode::PassedThrough : StatusCode::Blocked, Clock::now());
    } catch (...) {
        logException("render");
    }
}

} // namespace

void renderFrame(Filter* filter) noexcept {
    if (!filter || !filter->session)
        return;
    FrameRun frame(*filter);
    try {
        frame.run();
    } catch (...) {
        frame.fail();
    }
}

} // namespace orvane
