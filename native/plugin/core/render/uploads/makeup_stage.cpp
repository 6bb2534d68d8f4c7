/*
 * Turns the control numbers and the placed tiles into the makeup values of the later stages.
 * Without valid cubes the first four controls become zero; without tiles the strength and the
 * rectangles do.
 */
#include "core/render/uploads/makeup_stage.h"

#include "core/render/effect/later_stages.h"

namespace orvane {

void setMakeupValues(LaterStageValues& values, const std::array<float, 12>& ctl, bool lutValid,
                     const PlacedTiles& tiles, float strength) {
    values.makeupCtl = lutValid ? Param4{ctl[0], ctl[1], ctl[2], ctl[3]} : Param4{};
    values.makeupSoft = {ctl[4], ctl[5], ctl[6], ctl[7]};
    const float count = static_cast<float>(tiles.count);
    values.makeupEps = {ctl[8], ctl[9], count, tiles.count > 0 ? strength : 0.0f};
    values.makeupRects = tiles.count > 0 ? tiles.rects : std::array<Param4, 6>{};
}

} // namespace orvane
