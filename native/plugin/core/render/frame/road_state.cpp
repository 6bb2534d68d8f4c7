/*
 * Tells the road when a filter's target has changed, and releases the GPU side of its stages in
 * one pass. Both memories store the new state while comparing, so a change is reported once and a
 * caller that ignores the answer loses it.
 */
#include "core/render/frame/road_state.h"

namespace orvane {

bool PipelineSignature::update(obs_source_t* newTarget, uint32_t newWidth, uint32_t newHeight,
                               bool newWanted) noexcept {
    const bool changed = newTarget != target || newWidth != width || newHeight != height || newWanted != wanted;
    target = newTarget;
    width = newWidth;
    height = newHeight;
    wanted = newWanted;
    return changed;
}

bool SizeMemory::changed(obs_source_t* newTarget, uint32_t newWidth, uint32_t newHeight) noexcept {
    // A zero size leaves the memory untouched: 1280x720, then 0x0, then 1280x720 again reports no
    // change.
    if (!newTarget || newWidth == 0 || newHeight == 0)
        return false;
    const bool differs = known && (newTarget != target || newWidth != width || newHeight != height);
    target = newTarget;
    width = newWidth;
    height = newHeight;
    known = true;
    return differs;
}

void RenderRoadState::releaseGpu() noexcept {
    textures.release();
    faceTextures.release();
    faceReadback.release();
    geometryReadback.release();
    bodySync.release();
    bodyRoad.release();
    multi.release();
    still.release();
    person.release();
}

} // namespace orvane
