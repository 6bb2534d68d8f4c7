/*
 * Release drops the zero texture and forgets the last beauty maps; the plans stay.
 */
#include "core/render/frame/person_road_state.h"

namespace orvane {

void PersonRoadState::release() noexcept {
    zeroMap.reset();
    mapsValid = false;
    mapsBuilt = false;
    mapsFace.reset();
}

} // namespace orvane
