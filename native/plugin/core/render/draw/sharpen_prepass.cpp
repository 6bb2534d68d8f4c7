/*
 * Draws the colours that sharpening compares into a reusable float target, one texel for each
 * frame pixel, and hands back its texture. The checks run from cheapest to costliest, so a frame
 * that needs no pre-pass leaves before any target is created or parameter set. A null return at
 * any step means the caller has no pre-pass texture to bind for this frame.
 */
#include "core/render/draw/sharpen_prepass.h"

#include "core/render/decisions/grade_technique.h"
#include "core/render/feeds/body_sync.h"
#include "core/render/feeds/face_gpu.h"

#include <graphics/vec4.h>

namespace orvane {

namespace {

void setVec4(const EffectHandles& handles, size_t position, const Param4& value) {
    vec4 v;
    vec4_set(&v, value.x, value.y, value.z, value.w);
    gs_effect_set_vec4(effectParam(handles, position), &v);
}

} // namespace

gs_texture_t* drawSharpenPrepass(const EffectHandles& handles, gs_effect_t* effect, UploadTextures& textures,
                                 const Uniforms& uniforms, bool laterStages, const SharpenPrepassInput& input) {
    if (laterStages || !effect || (!input.source && !input.syncFrame) || input.width == 0 || input.height == 0)
        return nullptr;
    // Technique names are literals: their views end in a NUL.
    const std::string_view technique = sharpenSourceTechnique(gradeStages(uniforms.params));
    if (technique.empty())
        return nullptr;
    gs_texture_t* table = gradeTableTexture(textures, uniforms.gradeTable);
    if (!table)
        return nullptr;
    // Created on first use only; later frames draw into the same target.
    if (!textures.sharpenTarget)
        textures.sharpenTarget.reset(gs_texrender_create(kSharpenTargetFormat, GS_ZS_NONE));
    gs_texrender_t* target = textures.sharpenTarget.get();
    if (!target)
        return nullptr;

    // These values must be in place before the draw below, which reads them as it runs the
    // technique.
    gs_effect_set_texture(effectParam(handles, mainParam("studio_table")), table);
    setVec4(handles, UniformParams::kStudioBasic, uniforms.params.value(UniformParams::kStudioBasic));
    setVec4(handles, UniformParams::kStudioBalance, uniforms.params.value(UniformParams::kStudioBalance));
    // The body-sync frame through the technique as the frame's draw takes it, else the input.
    const bool drawn =
        input.syncFrame
            ? face_gpu::drawIntoTarget(target, input.width, input.height, input.width, input.height,
                                       [&] { return drawBodySyncFrame(effect, input.syncFrame, technique); })
            : face_gpu::drawFilterInput(input.source, effect, technique.data(), target, input.width, input.height,
                                        input.width, input.height);
    // The target can still hold an earlier frame's picture after a failed draw, so its texture is
    // taken only when this draw succeeded.
    gs_texture_t* texture = drawn ? gs_texrender_get_texture(target) : nullptr;
    if (!texture || gs_texture_get_width(texture) != input.width || gs_texture_get_height(texture) != input.height)
        return nullptr;
    // The target keeps ownership: the caller may bind this texture but must not destroy it.
    return texture;
}

} // namespace orvane
