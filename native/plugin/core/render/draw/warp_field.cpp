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

bool warpFieldWanted(const LaterStageSet& stages) {
    return stages.warp && (stages.bodyWarp || stages.colour || stages.makeup);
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
    field.step = std::max(step, 1u);
    // Texel centres on the centres of the region's first pixel and of every step-th after it, the
    // last at or past the region's last pixel: every pixel of the region lies between texel centres.
    field.width = (region.right - region.left - 1 + field.step - 1) / field.step + 1;
    field.height = (region.bottom - region.top - 1 + field.step - 1) / field.step + 1;
    region.right = region.left + (field.width - 1) * field.step + 1;
    region.bottom = region.top + (field.height - 1) * field.step + 1;
    field.region = region;
    return field;
}

Param4 warpFieldBox(const WarpFieldGeometry& g) {
    if (g.empty())
        return Param4{};
    // Texel k's cell spans step pixels about the centre of pixel left + k step.
    const double half = 0.5 - 0.5 * double(g.step);
    return Param4{static_cast<float>(double(g.region.left) + half), static_cast<float>(double(g.region.top) + half),
                  static_cast<float>(1.0 / (double(g.step) * g.width)),
                  static_cast<float>(1.0 / (double(g.step) * g.height))};
}

gs_texture_t* drawWarpField(const EffectHandles& handles, gs_effect_t* effect, UploadTextures& textures,
                            const LaterStageValues& later, gs_texture_t* warpAtlas, const WarpFieldGeometry& g) {
    if (!effect || g.empty())
        return nullptr;
    if (!textures.warpFieldTarget)
        textures.warpFieldTarget.reset(gs_texrender_create(kWarpFieldFormat, GS_ZS_NONE));
    gs_texrender_t* target = textures.warpFieldTarget.get();
    gs_texture_t* atlas = warpAtlas ? warpAtlas : zeroFloats(textures.floatPlaceholder);
    if (!target || !atlas)
        return nullptr;

    uploadLaterStages(handles, later, atlas, atlas);
    const Param4 box = warpFieldBox(g);
    vec4 boxValue;
    vec4_set(&boxValue, box.x, box.y, box.z, box.w);
    gs_effect_set_vec4(effectParam(handles, mainParam("warp_field_box")), &boxValue);

    gs_texrender_reset(target);
    if (!gs_texrender_begin_with_color_space(target, g.width, g.height, GS_CS_SRGB))
        return nullptr;
    {
        vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        // One sprite over the whole target: each texel's place in it gives the source point of its
        // centre through "warp_field_box".
        gs_ortho(0.0f, static_cast<float>(g.width), 0.0f, static_cast<float>(g.height), -100.0f, 100.0f);
        const gs::BlendStateScope blend;
        gs_enable_blending(false);
        const bool srgb = gs_framebuffer_srgb_enabled();
        gs_enable_framebuffer_srgb(false);
        // Technique names are literals: their views end in a NUL.
        while (gs_effect_loop(effect, kWarpFieldTechnique.data()))
            gs_draw_sprite(nullptr, 0, g.width, g.height);
        gs_enable_framebuffer_srgb(srgb);
    }
    gs_texrender_end(target);
    gs_texture_t* texture = gs_texrender_get_texture(target);
    if (!texture || gs_texture_get_width(texture) != g.width || gs_texture_get_height(texture) != g.height)
        return nullptr;
    return texture;
}

} // namespace orvane
