#pragma once
// The render road's two stages towards the person layer: telling the process-wide person hub what
// this filter sees (recognised faces, tracked bodies) and running the per-person plans (pair glue
// and applier) whose plan the face geometry worker, body shaping and the beauty maps apply; plus
// the upload of the per-person beauty maps and the loader that reads persons' profiles on OBS's
// UI thread. Graphics thread only, except the loader's task.

#include "core/render/effect/effect_params.h"
#include "core/render/frame/person_road_state.h"
#include "geometry/smooth_face_records.h"
#include "person/pair_glue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orvane {

struct RoadFrame;
struct FaceResult;

// Publishes this frame's observations when an engine adapter reads them.
void publishPeople(RoadFrame& f);
// Whether the per-person plans run this frame: switched on and group live mode.
bool lineBRuns(const RoadFrame& f);
// Runs or stops the per-person plans for this frame.
void runLineB(RoadFrame& f);
// The three beauty grids for the frame grids texture: built from this frame's face result and the
// per-person plan when the result is usable and bound and a plan is in force (rebuilt only when
// the result or the plan's beauty sum changed), kept from the last build otherwise; empty while
// the maps are not valid. Call after the face result is bound.
using BeautyGrids = std::array<std::span<const float>, 3>;
BeautyGrids buildBeautyMaps(RoadFrame& f);
// Sets "lb_beauty" (the maps are valid) and its three placeholders after the main upload.
void uploadBeautyMaps(RoadFrame& f, const EffectHandles& handles);
// The parameter line's record of which persons' face-shape (shapes) or makeup (tiles) values the
// geometry worker's faces drew: with the faces' tags when drawn (the result whose textures are
// bound, with a positive fade), else with none. Nothing without a per-person applier.
void addShapePicks(RoadFrame& f, const SmoothFaceResult* drawn);
void addMakeupPicks(RoadFrame& f, const SmoothFaceResult* drawn);
// Queues the load of the persons' profiles on OBS's UI thread; delivers into the box.
void queueLineBProfiles(std::shared_ptr<ov::line_b::ProfileBox> box, std::vector<std::int32_t> ids);

} // namespace orvane
