/*
 * Brings the profile runtime's state into the frame being drawn. While the runtime reports a blend
 * between profiles, the frame's uniforms are replaced by a set made from the blended values;
 * otherwise the published ones are used. Separately, each frame may pause recognition when face
 * results go stale, and collects a pending decision, which is logged and queued to be applied.
 * Both paths keep their buffers in the road's profile state, and without a runtime neither changes
 * anything.
 */
#include "core/render/steps/profile_road.h"

#include "core/module/log_exception.h"
#include "core/render/frame/road_frame.h"
#include "core/render/uploads/grade_table.h"
#include "core/session/render_input.h"
#include "core/ui/anchor_apply.h"
#include "geometry/smooth_face_worker.h"
#include "profiles/anchor_runtime.h"

#include <obs.h>

#include <chrono>
#include <cmath>

namespace orvane {

namespace {

int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Uniforms crossFadeUniforms(const Values& settings, const std::string& refine, const StudioExtra& extra,
                           const Uniforms& published) {
    Uniforms made = makeUniforms(settings, extra);
    bool enabled = false;
    if (!refine.empty()) {
        const double value = settings.at("enabled");
        // NaN counts as enabled; only an exact zero switches it off.
        enabled = value != 0.0 || std::isnan(value);
    }
    setFaceRefine(made, refine, enabled);
    made.luts = published.luts;
    // The published grade table is shared only if both sets yield the same table inputs.
    if (published.gradeTable && gradeTableInputs(made) == gradeTableInputs(published))
        made.gradeTable = published.gradeTable;
    return made;
}

// The returned pointer is borrowed: it belongs either to the input or to state.crossFade, which
// the next call resets. It is null when the input has no uniforms.
const Uniforms* crossFadeProfile(RoadFrame& f, const RenderInput& input, uint64_t nowMs) {
    ProfileRoadState& state = f.road.profile;
    state.crossFade.reset();
    anchor::Runtime* runtime = f.session.profileRuntime.get();
    if (!input.uniforms || !runtime)
        return input.uniforms.get();
    if (!runtime->blending(static_cast<int64_t>(nowMs), state.blendValues, state.blendRefine))
        return input.uniforms.get();
    try {
        state.crossFade = std::make_shared<const Uniforms>(
            crossFadeUniforms(state.blendValues, state.blendRefine, input.extra, *input.uniforms));
    } catch (...) {
        logException("anchor_blend");
        return input.uniforms.get();
    }
    return state.crossFade.get();
}

void profileDecisions(RoadFrame& f) {
    anchor::Runtime* runtime = f.session.profileRuntime.get();
    if (!runtime)
        return;
    ProfileRoadState& state = f.road.profile;
    if (f.d.recognitionWanted && f.filter.smoothFaceWorker) {
        const std::shared_ptr<const SmoothFaceResult> newest = f.filter.smoothFaceWorker->pick(f.road.frameCounter);
        // A missing result is passed as such, with capture time 0, so the check also hears of
        // frames without any.
        if (state.staleness.step(newest != nullptr, newest ? newest->captureNs : 0, steadyNanos()))
            runtime->pauseRecognition();
    }

    uint32_t ticket = 0;
    const int32_t decided = runtime->takePending(state.decisionName, ticket, state.decisionLog);
    // Logged at once, not through the road's line writer: a decision is rare, and its line must come
    // before the UI thread's line that the profile was applied.
    if (decided > 0) {
        blog(LOG_INFO, "[Norlite anchor] decide %d %s", decided, state.decisionLog.c_str());
        queueAnchorProfile(f.filter.session, decided, state.decisionName, ticket);
    }
    if (runtime->takeNote(state.note))
        blog(LOG_INFO, "[Norlite anchor] note %s", state.note.c_str());
}

} // namespace orvane
