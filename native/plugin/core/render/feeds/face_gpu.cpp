/*
 * Draws the filter's input at a reduced size, copies it to surfaces the CPU can map, and fills
 * textures from CPU data. renderInput computes the size, draws through drawFilterInput and returns
 * the texture only if it has the expected size and format. AsyncReadback::stage then queues a copy
 * of such a texture, and a later read maps it. The fill helpers at the end work the other way and
 * reuse a texture while its size and format stay the same.
 */
#include "core/render/feeds/face_gpu.h"

#include "core/render/effect/effect_params.h"

#include <algorithm>
#include <string>

namespace orvane::face_gpu {

ScaledSize scaledSize(uint32_t width, uint32_t height, uint32_t longSide) {
    if (width == 0 || height == 0)
        return {};
    const double scale = std::min(static_cast<double>(longSide) / static_cast<double>(std::max(width, height)), 1.0);
    const auto side = [scale](uint32_t v) {
        // The cast rounds down, so a very thin picture could lose a side: 2560 x 1 at a long side
        // of 1280 has scale 0.5, and its height of 0.5 becomes 0 and is raised to 1.
        return std::max<uint32_t>(1u, static_cast<uint32_t>(static_cast<double>(v) * scale));
    };
    return {side(width), side(height)};
}

bool drawFilterInput(obs_source_t* source, gs_effect_t* effect, const char* technique, gs_texrender_t* texrender,
                     uint32_t width, uint32_t height, uint32_t targetWidth, uint32_t targetHeight) {
    return drawIntoTarget(texrender, width, height, targetWidth, targetHeight, [&] {
        obs_source_process_filter_tech_end(source, effect, width, height, technique);
        return true;
    });
}

gs_texture_t* renderInput(obs_source_t* source, gs_effect_t* captureEffect, gs_texrender_t* texrender, uint32_t width,
                          uint32_t height, uint32_t longSide, uint32_t& scaledWidth, uint32_t& scaledHeight) {
    if (width == 0 || height == 0 || !texrender || !captureEffect || !source)
        return nullptr;
    const ScaledSize size = scaledSize(width, height, longSide);
    // Written before the draw, so the caller's sizes are set even when the draw or the checks
    // after it return null.
    scaledWidth = size.width;
    scaledHeight = size.height;

    static const std::string technique(kCaptureTechnique);
    if (!drawFilterInput(source, captureEffect, technique.c_str(), texrender, width, height, size.width, size.height))
        return nullptr;

    gs_texture_t* texture = gs_texrender_get_texture(texrender);
    if (!texture || gs_texture_get_width(texture) != size.width || gs_texture_get_height(texture) != size.height ||
        gs_texture_get_color_format(texture) != GS_RGBA)
        return nullptr;
    return texture;
}

void AsyncReadback::copy(gs_texture_t* texture) {
    gs_stage_texture(surfaces_[writeIndex_].get(), texture);
    ++stages_;
    pending_ = true;
    // The surface just written becomes the one to read and the other is written next: the first
    // stage uses surface 0, the second surface 1, the third 0 again.
    readIndex_ = writeIndex_;
    writeIndex_ = 1u - writeIndex_;
}

bool AsyncReadback::stage(gs_texture_t* texture, uint32_t width, uint32_t height) {
    if (!texture)
        return false;
    if (width == width_ && height == height_ && surfaces_[0] && surfaces_[1]) {
        copy(texture);
        return true;
    }
    release();
    surfaces_[0].reset(gs_stagesurface_create(width, height, format_));
    surfaces_[1].reset(gs_stagesurface_create(width, height, format_));
    // The size is recorded only after both surfaces exist. A failure leaves it at zero with no
    // surfaces, so the next stage tries to create them again.
    if (!surfaces_[0] || !surfaces_[1]) {
        release();
        return false;
    }
    width_ = width;
    height_ = height;
    copy(texture);
    return true;
}

void AsyncReadback::release() noexcept {
    surfaces_[0].reset();
    surfaces_[1].reset();
    width_ = 0;
    height_ = 0;
    pending_ = false;
    writeIndex_ = 0;
    readIndex_ = 0;
}

namespace {

gs_texture_t* fillTexture(gs::Texture& slot, uint32_t width, uint32_t height, gs_color_format format,
                          uint32_t texelBytes, const uint8_t* data) {
    gs_texture_t* texture = slot.get();
    if (texture && gs_texture_get_width(texture) == width && gs_texture_get_height(texture) == height &&
        gs_texture_get_color_format(texture) == format) {
        // Rows of data must be tightly packed, as the pitch is width * texelBytes: 64 texels of 16
        // bytes make 1024 bytes a row.
        gs_texture_set_image(texture, data, width * texelBytes, false);
        return texture;
    }
    // The old texture is destroyed before the new one is made, so a pointer returned earlier for
    // this slot is no longer valid, and a failed creation leaves the slot empty.
    slot.reset();
    const uint8_t* planes[1] = {data};
    slot.reset(gs_texture_create(width, height, format, 1, planes, GS_DYNAMIC));
    return slot.get();
}

} // namespace

gs_texture_t* floatTexture(gs::Texture& slot, uint32_t width, uint32_t height, const float* data) {
    return fillTexture(slot, width, height, GS_RGBA32F, 16u, reinterpret_cast<const uint8_t*>(data));
}

gs_texture_t* byteTexture(gs::Texture& slot, uint32_t width, uint32_t height, const uint8_t* data) {
    return fillTexture(slot, width, height, GS_RGBA, 4u, data);
}

} // namespace orvane::face_gpu
