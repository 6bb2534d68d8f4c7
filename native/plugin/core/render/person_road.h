#pragma once
// The render road's two stages towards the person layer: telling the process-wide person hub what
// this filter sees (recognised faces, tracked bodies) and running the per-person plans (pair glue
// and applier) whose plan the face geometry worker, body shaping and the beauty maps apply; plus
// the upload of the per-person beauty maps and the loader that reads persons' profiles on OBS's
// UI thread. Graphics thread only, except the loader's task.

#include "core/render/effect_upload.h"
#include "core/render/gs_owners.h"
#include "core/render/pair_applier.h"
#include "core/render/plan_handoff.h"
#include "geometry/smooth_face_records.h"
#include "person/beauty_maps.h"
#include "person/hub.h"
#include "person/pair_glue.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orvane {

struct RoadFrame;
struct FaceResult;

struct PersonRoadState {
    bool pairOn = false; // the plans ran in the previous frame
    std::unique_ptr<ov::line_b::PairGlue> pairGlue;
    std::unique_ptr<ov::line_b::PairApplier> pairApplier;
    std::shared_ptr<const ov::line_b::ApplyFrame> pairPlan; // the last active plan, null when none
    PlanHandOff planRecords;                                // the records pairPlan is shared from
    bool overridesSet = false;                              // the plan was handed to the face geometry worker

    // Beauty maps of the last build: three 32 x 32 grids of four floats that reach the effect in
    // the frame grids texture ("face_tone_map", blocks 2 to 4); "lb_beauty_a" to "_c" get a
    // 1 x 1 zero texture (the effect does not read them).
    std::array<std::vector<float>, 3> maps;
    gs::Texture zeroMap; // 1 x 1 RGBA32F zero, made on first use
    bool mapsValid = false;
    std::shared_ptr<const FaceResult> mapsFace;
    std::uint32_t mapsSum = 0;
    bool mapsBuilt = false;
    std::vector<ov::base::Rect> mapBoxes;
    std::vector<ov::line_b::PickTag> mapTags;
    ov::line_b::BeautyMapBuilder mapBuilder; // builds into storage it keeps
    std::vector<ov::base::Rect> buildBoxes;  // the faces of a build, swapped with mapBoxes

    std::vector<ov::line_b::PickTag> pickTags; // the geometry faces' tags of this frame (storage reused)

    std::vector<float> soloStrengths; // appended by single-person body shaping, drained each second
    ov::line_b::BoundedLine lineText{4096}; // the per-second lines are written here, one after another

    // Reused every frame, so the hub publication allocates nothing once warm.
    ov::base::impl::Snapshot hubSnapshot;
    AnchorFaceSet anchorFaces;

    void release() noexcept;
};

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
