/*
 * Draws the body warp's smooth terms into a reduced float target and hands back its texture. The
 * two size helpers scale both sides by a divisor taken from the frame's height alone. The draw
 * sets its parameters first, then renders the held sync frame if there is one, otherwise the
 * filter's source.
 */
#include "core/render/draw/body_shift_prepass.h"

#include "core/render/decisions/later_technique.h"
#include "core/render/feeds/body_sync.h"
#include "core/render/feeds/face_gpu.h"

#include <graphics/vec2.h>

#include <algorithm>

namespace orvane {

// 720 rows give 2 and 2160 give 8, cut to 4; under 270 rows the quotient is 0, raised to 1 so
// bodyShiftSide never divides by zero.
uint32_t bodyShiftDivisor(uint32_t frameHeight) {
    return std::clamp(frameHeight / kBodyShiftRowsPerTexel, 1u, kBodyShiftMostDivisor);
}

// Rounding up keeps a partial last texel: 1918 wide at 1080 rows gives 1921 / 4 = 480, where plain
// division gives 479.
uint32_t bodyShiftSide(uint32_t frameSide, uint32_t frameHeight) {
    const uint32_t divisor = bodyShiftDivisor(frameHeight);
    return (frameSide + divisor - 1) / divisor;
}

gs_texture_t* drawBodyShiftPrepass(const EffectHandles& handles, gs_effect_t* effect, UploadTextures& textures,
                                   const LaterStageValues& later, const SharpenPrepassInput& input) {
    // Zero sides must stop here, since the pixel size below divides by both.
    if (!bodyAloneDraws(laterStageSet(later)) || !effect || (!input.source && !input.syncFrame) || input.width == 0 ||
        input.height == 0)
        return nullptr;
    if (!textures.bodyShiftTarget)
        textures.bodyShiftTarget.reset(gs_texrender_create(GS_RGBA32F, GS_ZS_NONE));
    gs_texrender_t* target = textures.bodyShiftTarget.get();
    if (!target)
        return nullptr;

    uploadBodyWarp(handles, later.body);
    // The parts are worked out at the frame's own pixel coordinates.
    vec2 pixel;
    vec2_set(&pixel, 1.0f / static_cast<float>(input.width), 1.0f / static_cast<float>(input.height));
    gs_effect_set_vec2(effectParam(handles, mainParam("studio_pixel_size")), &pixel);
    const uint32_t width = bodyShiftSide(input.width, input.height);
    const uint32_t height = bodyShiftSide(input.height, input.height);
    // Technique names are literals: their views end in a NUL.
    const bool drawn =
        input.syncFrame
            ? face_gpu::drawIntoTarget(target, input.width, input.height, width, height,
                                       [&] { return drawBodySyncFrame(effect, input.syncFrame, kBodyShiftTechnique); })
            : face_gpu::drawFilterInput(input.source, effect, kBodyShiftTechnique.data(), target, input.width,
                                        input.height, width, height);
    gs_texture_t* texture = drawn ? gs_texrender_get_texture(target) : nullptr;
    // A texture of any other size than requested counts as a failed draw.
    if (!texture || gs_texture_get_width(texture) != width || gs_texture_get_height(texture) != height)
        return nullptr;
    return texture;
}

} // namespace orvane
