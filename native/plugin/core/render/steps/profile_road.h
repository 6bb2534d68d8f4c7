#pragma once
// The render road's part in streamer profiles: the values drawn while the profile runtime
// cross-fades from the settings before a profile switch to the profile's, the pause of recognition
// when the face geometry worker's results go stale, and the hand-over of the runtime's switch
// decisions to OBS's UI thread (where the profile is applied) with their log lines. Graphics thread
// only; recognition itself runs on the geometry worker's thread.

#include "core/render/effect/uniforms.h"
#include "core/render/frame/profile_road_state.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <cstdint>
#include <string>

namespace orvane {

struct RoadFrame;
struct RenderInput;

// The record drawn while a profile is cross-faded: made from the blended settings and the
// published record's extra block, with the blended point-control text (which, when non-empty,
// keeps the face pipelines running on an enabled filter with intensity above 0, read from the
// blended "enabled"; a missing "enabled" throws), the published record's curve tables, and its
// grade tables when the blended values stand for the same ones (else none: the pixel road).
Uniforms crossFadeUniforms(const Values& settings, const std::string& refine, const StudioExtra& extra,
                           const Uniforms& published);

// Road step 4: while the runtime cross-fades a profile, the record to draw this frame in place of
// the published one (which stays as it is); otherwise the published record. A failure to make the
// record is logged ("anchor_blend") and the published record is drawn.
const Uniforms* crossFadeProfile(RoadFrame& f, const RenderInput& input, uint64_t nowMs);

// Road step 9, after the decisions: pauses recognition on the first stale geometry result while
// recognition is wanted, then hands a pending switch decision to OBS's UI thread
// ("[Norlite anchor] decide %d %s") and logs a waiting note ("[Norlite anchor] note %s").
void profileDecisions(RoadFrame& f);

} // namespace orvane
