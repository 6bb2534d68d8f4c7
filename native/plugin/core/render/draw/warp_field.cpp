#include "core/render/draw/warp_field.h"

#include "core/render/draw/warp_reach.h"
#include "core/render/effect/later_stages.h"
#include "core/render/uploads/effect_upload.h"

#include <graphics/vec2.h>
#include <graphics/vec4.h>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// The frame pixels whose centres lie in the box, with one more on each side, clamped to the frame.
PixelRect framePixelsOf(const SourceBox& box, uint32_t width, uint32_t height) {
    const auto span = [](double lo, double hi, uint32_t size) {
        const double n = static_cast<double>(size);
        const double first = std::clamp(std::floor(lo) - 1.0, 0.0, n);
        const double last = std::clamp(std::ceil(hi) + 1.0, first, n);
        return std::pair{static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
    };
    const auto [left, right] = span(box.left, box.right, width);
    const auto [top, bottom] = span(box.top, box.bottom, height);
    return PixelRect{left, top, right, bottom};
}

} // namespace

uint32_t warpFieldStep(uint32_t width, uint32_t height) {
    return std::clamp(std::min(width, height) / kWarpFieldStepSpan, 1u, kWarpFieldLargestStep);
}

WarpFieldGeometry warpFieldGeometry(const LaterStageValues& later, uint32_t width, uint32_t height, uint32_t step) {
    if (width == 0 || height == 0 || !laterStageSet(later).warp)
        return WarpFieldGeometry{};
    PixelRect region{0, 0, width, height};
    if (!(later.bodyMulti.x > 0.5f)) {
        // Values that give no bound: the whole frame.
        const auto body = bodyWarpReach(later.body, kNeglectedShift);
        const auto faces = faceWarpReach(later);
        if (body && faces) {
            SourceBox reach = *body;
            reach.unite(*faces);
            if (reach.empty())
                return WarpFieldGeometry{};
            region = framePixelsOf(reach, width, height);
            if (region.empty())
                return WarpFieldGeometry{};
        }
    }
    WarpFieldGeometry field;
    field.step = step > 0 ? step : warpFieldStep(width, height);
    field.width = (region.right - region.left + field.step - 1) / field.step;
    field.height = (region.bottom - region.top + field.step - 1) / field.step;
    region.right = region.left + field.width * field.step;
    region.bottom = region.top + field.height * field.step;
    field.region = region;
    return field;
}

Param4 warpFieldBox(const WarpFieldGeometry& g) {
    if (g.empty())
        return Param4{};
    return Param4{static_cast<float>(g.region.left), static_cast<float>(g.region.top),
                  1.0f / static_cast<float>(g.region.right - g.region.left),
                  1.0f / static_cast<float>(g.region.bottom - g.region.top)};
}

gs_texture_t* drawWarpField(const EffectHandles& handles, gs_effect_t* effect, UploadTextures& textures,
                            const LaterStageValues& later, gs_texture_t* warpAtlas, const WarpFieldGeometry& g,
                            uint32_t width, uint32_t height) {
    if (!effect || g.empty() || width == 0 || height == 0)
        return nullptr;
    if (!textures.warpFieldTarget)
        textures.warpFieldTarget.reset(gs_texrender_create(kWarpFieldFormat, GS_ZS_NONE));
    gs_texrender_t* target = textures.warpFieldTarget.get();
    gs_texture_t* atlas = warpAtlas ? warpAtlas : zeroFloats(textures.floatPlaceholder);
    if (!target || !atlas)
        return nullptr;

    uploadLaterStages(handles, later, atlas, atlas);
    vec2 pixel;
    vec2_set(&pixel, 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    gs_effect_set_vec2(effectParam(handles, mainParam("studio_pixel_size")), &pixel);

    gs_texrender_reset(target);
    if (!gs_texrender_begin_with_color_space(target, g.width, g.height, GS_CS_SRGB))
        return nullptr;
    {
        vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        // The target spans the region: the frame's sprite drawn over it gives each texel the frame
        // coordinate of its centre.
        gs_ortho(static_cast<float>(g.region.left), static_cast<float>(g.region.right),
                 static_cast<float>(g.region.top), static_cast<float>(g.region.bottom), -100.0f, 100.0f);
        const gs::BlendStateScope blend;
        gs_enable_blending(false);
        const bool srgb = gs_framebuffer_srgb_enabled();
        gs_enable_framebuffer_srgb(false);
        while (gs_effect_loop(effect, kWarpFieldTechnique.data()))
            gs_draw_sprite(nullptr, 0, width, height);
        gs_enable_framebuffer_srgb(srgb);
    }
    gs_texrender_end(target);
    gs_texture_t* texture = gs_texrender_get_texture(target);
    if (!texture || gs_texture_get_width(texture) != g.width || gs_texture_get_height(texture) != g.height)
        return nullptr;
    return texture;
}

} // namespace orvane
