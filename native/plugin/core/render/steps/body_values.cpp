// The body road's values in the later stages' record: the single-person warp values by position
// (moved to where the person is in the drawn frame), and the multi-person field with the warp atlas that carries it, off while no field is drawn. Kept
// apart from the body road because the effect's body model and the tracker's body frame cannot
// share a translation unit.
#include "core/render/effect/later_stages.h"
#include "core/render/frame/road_frame.h"
#include "core/render/steps/body_road.h"
#include "core/render/steps/geometry_stage_upload.h"
#include "core/render/steps/multi_road.h"
#include "core/render/uploads/body_placement.h"

#include <optional>
#include <span>

namespace orvane {

namespace {

// The body warp moved to where its person is in the frame being drawn, measured from the frame the
// body worker last saw them on.
void placeBodyWarp(RoadFrame& f, body_shape::BodyWarpValues& body) {
    const std::shared_ptr<const body_shape::Observation>& seen = f.road.bodyRoad.accepted;
    const std::optional<Box4> patch = seen ? bodyPatch(body, f.width, f.height) : std::nullopt;
    if (!patch)
        return;
    const uint64_t drawn = f.syncSlot ? f.road.bodySync.slot(*f.syncSlot).frame : f.road.frameCounter;
    const std::vector<face_motion::Placement>& placed =
        f.road.faceTextures.motion.place(face_gpu::PlacedResult::Body, seen.get(), seen->frame,
                                         std::span(&*patch, 1), drawn);
    if (!placed.empty())
        placeBody(*patch, placed.front(), f.width, f.height, body);
}

} // namespace

void bodyValues(RoadFrame& f, LaterStageUpload& later) {
    LaterStageValues& values = later.values;
    const PackedBodyValues packed = packBodyValues(f);
    std::array<body_shape::WarpQuad, body_shape::kBodyValueCount> quads;
    for (size_t i = 0; i < quads.size(); ++i)
        quads[i] = {packed[i][0], packed[i][1], packed[i][2], packed[i][3]};
    values.body = body_shape::fromQuads(quads);
    placeBodyWarp(f, values.body);
    const MultiFieldDraw field = multiFieldValues(f);
    sampleBust(f); // the field is chosen: the bust statistics come before its values are set
    values.bodyMulti = field.multi;
    values.bodyMultiMap = field.map;
    if (field.bound)
        later.warpAtlas = f.road.textures.warpAtlas.get();
}

} // namespace orvane
