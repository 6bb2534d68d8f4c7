// The body road's values in the later stages' record: the single-person warp values by position,
// and the multi-person field with the warp atlas that carries it, off while no field is drawn. Kept
// apart from the body road because the effect's body model and the tracker's body frame cannot
// share a translation unit.
#include "core/render/effect/later_stages.h"
#include "core/render/frame/road_frame.h"
#include "core/render/steps/body_road.h"
#include "core/render/steps/geometry_stage_upload.h"
#include "core/render/steps/multi_road.h"

namespace orvane {

void bodyValues(RoadFrame& f, LaterStageUpload& later) {
    LaterStageValues& values = later.values;
    const PackedBodyValues packed = packBodyValues(f);
    std::array<body_shape::WarpQuad, body_shape::kBodyValueCount> quads;
    for (size_t i = 0; i < quads.size(); ++i)
        quads[i] = {packed[i][0], packed[i][1], packed[i][2], packed[i][3]};
    values.body = body_shape::fromQuads(quads);
    const MultiFieldDraw field = multiFieldValues(f);
    sampleBust(f); // the field is chosen: the bust statistics come before its values are set
    values.bodyMulti = field.multi;
    values.bodyMultiMap = field.map;
    if (field.bound)
        later.warpAtlas = f.road.textures.warpAtlas.get();
}

} // namespace orvane
