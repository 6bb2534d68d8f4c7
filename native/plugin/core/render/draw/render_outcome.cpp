/*
 * Records how a frame ended, and offers a fallback draw that shows the filter's input ungraded.
 * Outcomes go to the session's render state and performance counters; the draw reports its own
 * success only by its return value.
 */
#include "core/render/draw/render_outcome.h"

#include "core/render/effect/gs_owners.h"
#include "core/session/session.h"

namespace orvane {

void setRenderState(Session& session, RenderState state) noexcept {
    session.render.state.store(static_cast<int32_t>(state));
}

void recordOutcome(Session& session, const FramePublication& publication, StatusCode code,
                   std::chrono::steady_clock::time_point now) noexcept {
    if (publication.sequence == 0)
        return;
    session.perf.advanceRenderStatus(publication.sequence, static_cast<uint32_t>(code));
    try {
        session.perf.firstRender({publication.sequence, publication.publishedAt}, now);
    } catch (...) {
        // Only a failing mutex could throw here; the outcome itself is already recorded.
    }
}

bool drawCachedInput(obs_source_t* filterSource) noexcept {
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    if (!effect) {
        blog(LOG_ERROR, "[orvane native] OBS default effect unavailable; cached passthrough cannot draw");
        return false;
    }
    const gs::BlendStateScope blend;
    // The input's colour counts as already multiplied by its alpha: 0.3 at alpha 0.5 over 0.4
    // gives 0.3 + 0.4 * 0.5 = 0.5.
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    // Zero width and height make OBS draw at the filter target's own size.
    obs_source_process_filter_end(filterSource, effect, 0, 0);
    return true;
}

} // namespace orvane
