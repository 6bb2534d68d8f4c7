#pragma once
// The picture of a still frame for the panel: the filter's input drawn through the capture effect
// at no more than 1600 pixels on the long side and read back at once (a still frame is rare, so
// this one read-back may wait for the GPU). Graphics thread only.

#include "core/render/effect/gs_owners.h"
#include "studio/frame/still_frame.h"

#include <obs.h>

#include <cstdint>
#include <memory>

namespace orvane {

class StillCapture {
public:
    // Captures the input (filter processing has begun; width x height is the target's size) into a
    // new frame for the request, without faces; null when any step failed.
    std::shared_ptr<Frame> capture(obs_source_t* source, gs_effect_t* captureEffect, gs_texrender_t* renderer,
                                   uint32_t width, uint32_t height, uint64_t requestId);
    void release() noexcept;

private:
    gs::StageSurface surface_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

} // namespace orvane
