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
#include "person/hub.h"
#include "person/pair_glue.h"

#include <cstdint>
#include <memory>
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

    // Beauty maps of the last build.
    gs::Texture mapA, mapB, mapC;
    gs::Texture zeroMap; // 1 x 1 RGBA32F zero, made on first use
    bool mapsValid = false;
    std::shared_ptr<const FaceResult> mapsFace;
    std::uint32_t mapsSum = 0;
    bool mapsBuilt = false;
    std::vector<ov::base::Rect> mapBoxes;
    std::vector<ov::line_b::PickTag> mapTags;

    std::vector<float> soloStrengths; // appended by single-person body shaping, drained each second
    ov::line_b::BoundedLine lineText{4096}; // the per-second lines are written here, one after another

    // Reused every frame, so the hub publication allocates nothing once warm.
    ov::base::impl::Snapshot hubSnapshot;
    AnchorFaceSet anchorFaces;

    void release() noexcept;
};

// Publishes this frame's observations when an engine adapter reads them.
void publishPeople(RoadFrame& f);
// Runs or stops the per-person plans for this frame.
void runLineB(RoadFrame& f);
// Sets "lb_beauty" and its three maps after the main upload.
void uploadBeautyMaps(RoadFrame& f, const EffectHandles& handles);
// Queues the load of the persons' profiles on OBS's UI thread; delivers into the box.
void queueLineBProfiles(std::shared_ptr<ov::line_b::ProfileBox> box, std::vector<std::int32_t> ids);

} // namespace orvane
