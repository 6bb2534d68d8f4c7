/*
 * Defines construction and destruction here, where the worker and thread types are complete;
 * release frees only the read-back and render target.
 */
#include "core/render/frame/multi_road_state.h"

#include "body/body_multi/multi_glue_thread.h"
#include "body/multi_person/multi_worker.h"

namespace orvane {

MultiRoadState::MultiRoadState() = default;
MultiRoadState::~MultiRoadState() = default;

void MultiRoadState::release() noexcept {
    readback.release();
    texrender.reset();
}

} // namespace orvane
