#include "core/render/draw/smooth_base_prepass.h"

#include "core/render/decisions/grade_technique.h"
#include "core/render/feeds/body_sync.h"
#include "core/render/feeds/face_gpu.h"
#include "core/render/replay/replay_crops.h"

namespace orvane {

uint32_t smoothBaseSide(uint32_t frameSide) {
    return (frameSide + 1) / 2;
}

namespace {

// Draws the base into the kept target; null when it could not be drawn.
gs_texture_t* drawBase(gs_effect_t* effect, UploadTextures& textures, const SharpenPrepassInput& input) {
    if (!textures.smoothBaseTarget)
        textures.smoothBaseTarget.reset(gs_texrender_create(GS_RGBA32F, GS_ZS_NONE));
    gs_texrender_t* target = textures.smoothBaseTarget.get();
    if (!target)
        return nullptr;
    const uint32_t width = smoothBaseSide(input.width);
    const uint32_t height = smoothBaseSide(input.height);
    // The technique places its sprite in base texels, whatever size the input is drawn at.
    const bool drawn =
        input.syncFrame
            ? face_gpu::drawIntoTarget(target, width, height, width, height,
                                       [&] { return drawBodySyncFrame(effect, input.syncFrame, kSmoothBaseTechnique); })
            : face_gpu::drawFilterInput(input.source, effect, kSmoothBaseTechnique.data(), target, width, height,
                                        width, height);
    gs_texture_t* texture = drawn ? gs_texrender_get_texture(target) : nullptr;
    if (!texture || gs_texture_get_width(texture) != width || gs_texture_get_height(texture) != height)
        return nullptr;
    return texture;
}

} // namespace

std::string_view drawSmoothBasePrepass(const EffectHandles& handles, gs_effect_t* effect, UploadTextures& textures,
                                       const Uniforms& uniforms, std::string_view faceTechnique,
                                       const SharpenPrepassInput& input) {
    const std::string_view twin = onBaseFaceTechnique(faceTechnique);
    if (twin.empty() || !skinSmoothingOn(uniforms.params) || !effect || (!input.source && !input.syncFrame) ||
        input.width == 0 || input.height == 0)
        return {};
    // Kept between frames, so that saving the values takes no new storage of ours once warm (the
    // renderer still hands each value over in a copy of its own). Graphics thread only, and saved
    // afresh before every use.
    static replay::EffectValues values;
    if (!values.save(effect))
        return {};
    gs_texture_t* base = drawBase(effect, textures, input);
    values.apply();
    if (!base)
        return {};
    gs_effect_set_texture(effectParam(handles, mainParam("body_shift_field")), base);
    return twin;
}

} // namespace orvane
