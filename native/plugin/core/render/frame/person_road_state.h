#pragma once
// What the render road's steps towards the person layer keep between frames: the per-person
// plans (pair glue and applier) with the plan in force and its shared records, the per-person
// beauty maps of the last build, the per-second lines' storage and the storage reused by the hub
// publication. Graphics thread only.

#include "core/render/effect/gs_owners.h"
#include "core/render/people/pair_applier.h"
#include "core/render/people/plan_handoff.h"
#include "geometry/smooth_face_records.h"
#include "person/beauty_maps.h"
#include "person/hub.h"
#include "person/pair_glue.h"
#include "person/plan_lines.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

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

    std::vector<float> soloStrengths;       // appended by single-person body shaping, drained each second
    ov::line_b::BoundedLine lineText{4096}; // the per-second lines are written here, one after another
    ov::line_b::PlanLines planLines;        // which of the parameter, face-box and strength lines are due

    // Reused every frame, so the hub publication allocates nothing once warm.
    ov::base::impl::Snapshot hubSnapshot;
    AnchorFaceSet anchorFaces;

    void release() noexcept;
};

} // namespace orvane
