/*
 * Draws each frame's input into one of three slots in rotation and picks the slot whose picture is
 * due. capture writes slot frameCounter % 3 before it asks chooseSyncSlot, so the current picture
 * and the two before it are all candidates. reset raises the floor, which keeps pictures from
 * before it out of the choice.
 */
#include "core/render/feeds/body_sync.h"

#include "core/render/feeds/face_gpu.h"

namespace orvane {

std::optional<size_t> chooseSyncSlot(const std::array<BodySyncSlot, 3>& slots, uint64_t frameCounter, uint64_t floor) {
    // The first test keeps the unsigned subtraction from wrapping. After a reset at frame 10 the
    // floor is 11: frames 11, 12 and 13 all want picture 11, and frame 14 wants 12.
    uint64_t wanted = frameCounter < kBodySyncDelay ? floor : frameCounter - kBodySyncDelay;
    if (wanted < floor)
        wanted = floor;
    for (size_t k = 0; k < slots.size(); ++k)
        if (slots[k].ready && slots[k].frame == wanted)
            return k;
    return std::nullopt;
}

void BodySync::reset(uint64_t frameCounter, bool keepRenderers) noexcept {
    for (BodySyncSlot& slot : slots_) {
        slot.ready = false;
        if (!keepRenderers)
            slot.renderer.reset();
    }
    floor_ = frameCounter + 1;
}

std::optional<size_t> BodySync::capture(obs_source_t* source, uint32_t width, uint32_t height, uint64_t frameCounter,
                                        SteadyTime time, bool faceStaged) {
    BodySyncSlot& slot = slots_[frameCounter % slots_.size()];
    // Cleared before drawing, so a failed draw leaves the slot out of the choice although its old
    // frame number is still there.
    slot.ready = false;
    if (!slot.renderer)
        slot.renderer.reset(gs_texrender_create(GS_RGBA, GS_ZS_NONE));
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    if (effect && width > 0 && height > 0 &&
        face_gpu::drawFilterInput(source, effect, "Draw", slot.renderer.get(), width, height, width, height)) {
        slot.frame = frameCounter;
        slot.time = time;
        slot.ready = gs_texrender_get_texture(slot.renderer.get()) != nullptr;
        slot.faceStaged = faceStaged;
    }
    return chooseSyncSlot(slots_, frameCounter, floor_);
}

void BodySync::release() noexcept {
    for (BodySyncSlot& slot : slots_) {
        slot.renderer.reset();
        slot.ready = false;
    }
}

bool drawBodySyncFrame(gs_effect_t* mainEffect, gs_texture_t* texture, std::string_view techniqueName) {
    if (!texture || !mainEffect)
        return false;
    gs_technique_t* technique = gs_effect_get_technique(mainEffect, techniqueName.data());
    gs_eparam_t* image = gs_effect_get_param_by_name(mainEffect, "image");
    if (!technique || !image)
        return false;
    const bool previous = gs_framebuffer_srgb_enabled();
    // Goes with the sRGB texture setter below: the picture is decoded to linear when sampled and
    // encoded again on write. The previous setting is restored at the end because later drawing
    // shares it.
    gs_enable_framebuffer_srgb(true);
    gs_effect_set_texture_srgb(image, texture);
    const size_t passes = gs_technique_begin(technique);
    for (size_t i = 0; i < passes; ++i)
        if (gs_technique_begin_pass(technique, i)) {
            gs_draw_sprite(texture, 0, 0, 0);
            gs_technique_end_pass(technique);
        }
    gs_technique_end(technique);
    gs_enable_framebuffer_srgb(previous);
    return true;
}

} // namespace orvane
