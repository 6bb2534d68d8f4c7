// The body road's values in the later stages' record: the single-person warp values by position,
// and the multi-person field, which stays off while no multi-person worker publishes a field. Kept
// apart from the body road because the effect's body model and the tracker's body frame cannot
// share a translation unit.
#include "core/render/body_road.h"
#include "core/render/later_stages.h"

namespace orvane {

void bodyValues(RoadFrame& f, LaterStageValues& values) {
    const PackedBodyValues packed = packBodyValues(f);
    std::array<body_shape::WarpQuad, body_shape::kBodyValueCount> quads;
    for (size_t i = 0; i < quads.size(); ++i)
        quads[i] = {packed[i][0], packed[i][1], packed[i][2], packed[i][3]};
    values.body = body_shape::fromQuads(quads);
    values.bodyMulti = {};
    values.bodyMultiMap = {};
    sampleBust(f); // the field is chosen (off): the bust statistics come before its values are set
}

} // namespace orvane
