/*
 * Draws the source through the capture effect, copies the picture to a staging surface and maps
 * that surface in the same call, so the pixels come back as one tightly packed RGBA frame.
 */
#include "core/render/replay/still_capture.h"

#include "core/render/feeds/face_gpu.h"

#include <cstring>

namespace orvane {

std::shared_ptr<Frame> StillCapture::capture(obs_source_t* source, gs_effect_t* captureEffect, gs_texrender_t* renderer,
                                             uint32_t width, uint32_t height, uint64_t requestId) {
    uint32_t cw = 0, ch = 0;
    gs_texture_t* texture =
        face_gpu::renderInput(source, captureEffect, renderer, width, height, kStillFrameMaxSide, cw, ch);
    if (!texture)
        return nullptr;
    // The surface is kept between calls and made anew only when the drawn size changes; a failed
    // creation leaves the stored size at 0 x 0.
    if (!surface_ || width_ != cw || height_ != ch) {
        surface_.reset(gs_stagesurface_create(cw, ch, GS_RGBA));
        width_ = surface_ ? cw : 0;
        height_ = surface_ ? ch : 0;
        if (!surface_)
            return nullptr;
    }
    gs_stage_texture(surface_.get(), texture);
    const gs::SurfaceMapping mapping(surface_.get());
    // The mapped pitch may be larger than a row: 100 pixels need 400 bytes even where the pitch is
    // 512. Rows are therefore copied one by one, and a smaller pitch is refused.
    if (!mapping.mapped() || mapping.pitch() < cw * 4u)
        return nullptr;
    auto frame = std::make_shared<Frame>();
    frame->requestId = requestId;
    frame->rotation = -1;
    frame->width = cw;
    frame->height = ch;
    const size_t row = size_t{cw} * 4u;
    frame->pixels.resize(row * ch);
    for (uint32_t y = 0; y < ch; ++y)
        std::memcpy(frame->pixels.data() + row * y, mapping.data() + size_t{mapping.pitch()} * y, row);
    return frame;
}

void StillCapture::release() noexcept {
    surface_.reset();
    width_ = 0;
    height_ = 0;
}

} // namespace orvane
