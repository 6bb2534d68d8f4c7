/*
 * Draws the same crop twice, through the capture effect and then the main effect, and brings both
 * pictures back to the CPU later. saveValues keeps the main effect's parameter values; renderPair
 * draws each side with renderCrop and stages it, setting the kept values again before the output
 * side. read collects a staged side in a separate call on the same slot. With no values saved
 * beforehand, the output side is drawn with whatever the effect holds at that moment.
 */
#include "core/render/replay/replay_crops.h"

#include "core/render/effect/effect_params.h"
#include "core/render/feeds/body_sync.h"

#include <graphics/matrix4.h>

#include <cstring>
#include <string>

namespace orvane::replay {

bool EffectValues::save(gs_effect_t* effect) {
    // The entries of the last save are written over in place: a value of the same size (as every
    // value of the same effect is) takes no new storage.
    saved_ = 0;
    if (!effect)
        return false;
    const size_t count = gs_effect_get_num_params(effect);
    for (size_t i = 0; i < count; ++i) {
        gs_eparam_t* param = gs_effect_get_param_by_idx(effect, i);
        if (!param)
            continue;
        const size_t size = gs_effect_get_val_size(param);
        if (size == 0)
            continue;
        void* value = gs_effect_get_val(param);
        if (!value)
            continue;
        // The list grows only when a save has more values than it has entries; entries from saved_
        // on are leftovers that apply() skips.
        if (saved_ == values_.size())
            values_.emplace_back();
        auto& [saved, bytes] = values_[saved_++];
        saved = param;
        const auto* first = static_cast<const uint8_t*>(value);
        bytes.assign(first, first + size);
        // libobs hands out the value as an allocated copy that the caller must free; the entry has
        // its own bytes by now.
        bfree(value);
    }
    return saved_ > 0;
}

// The stored parameter pointers belong to the effect given to save(), so that effect must still be
// alive here.
void EffectValues::apply() const {
    for (size_t i = 0; i < saved_; ++i)
        gs_effect_set_val(values_[i].first, values_[i].second.data(), values_[i].second.size());
}

bool renderCrop(gs::TexRender& render, obs_source_t* source, gs_effect_t* effect, std::string_view technique,
                uint32_t width, uint32_t height, const Crop& crop, gs_texture_t* texture) {
    if (!source || !effect || crop.width == 0 || crop.height == 0)
        return false;
    if (!render)
        render.reset(gs_texrender_create(GS_RGBA, GS_ZS_NONE));
    if (!render)
        return false;
    gs_texrender_reset(render.get());
    if (!gs_texrender_begin_with_color_space(render.get(), crop.width, crop.height, GS_CS_SRGB))
        return false;
    vec4 clear;
    vec4_zero(&clear);
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    const float step = static_cast<float>(crop.step);
    // Shifts the edge so that pixel centres land on source centres: with x = 100 and step = 2,
    // left is 99.5, so the first crop pixel is centred on 100.5 and the next on 102.5.
    const float left = static_cast<float>(crop.x) + 0.5f - step * 0.5f;
    const float top = static_cast<float>(crop.y) + 0.5f - step * 0.5f;
    gs_ortho(left, left + static_cast<float>(crop.width) * step, top, top + static_cast<float>(crop.height) * step,
             -100.0f, 100.0f);
    {
        const gs::BlendStateScope blend;
        // One/zero overwrites the target, alpha included, so the crop holds the effect's own
        // output and not a mix with the cleared background.
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
        // Technique names are literals or the effect's own: their views end in a NUL.
        const std::string name(technique);
        if (texture)
            (void)drawBodySyncFrame(effect, texture, name);
        else
            obs_source_process_filter_tech_end(source, effect, width, height, name.c_str());
    }
    gs_texrender_end(render.get());
    gs_texture_t* result = gs_texrender_get_texture(render.get());
    return result && gs_texture_get_width(result) == crop.width && gs_texture_get_height(result) == crop.height;
}

bool ObsCropGraphics::saveValues(gs_effect_t* mainEffect) {
    return values_.save(mainEffect);
}

// Stops at the first failure: if the input side cannot be drawn or staged, the output side is not
// tried.
bool ObsCropGraphics::renderPair(size_t slot, const DrawSource& d, const Crop& crop) {
    Pair& pair = slots_[slot];
    static const std::string captureTechnique(kCaptureTechnique);
    if (!renderCrop(pair.render[0], d.source, d.captureEffect, captureTechnique, d.width, d.height, crop,
                    d.copyTexture) ||
        !pair.readback[0].stage(gs_texrender_get_texture(pair.render[0].get()), crop.width, crop.height))
        return false;
    values_.apply();
    return renderCrop(pair.render[1], d.source, d.mainEffect, d.technique, d.width, d.height, crop, d.copyTexture) &&
           pair.readback[1].stage(gs_texrender_get_texture(pair.render[1].get()), crop.width, crop.height);
}

bool ObsCropGraphics::read(size_t slot, Side side, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
    face_gpu::AsyncReadback& readback = slots_[slot].readback[static_cast<size_t>(side)];
    // A staged picture of another size is dropped, and out stays as it was.
    if (readback.width() != width || readback.height() != height) {
        readback.clearPending();
        return false;
    }
    return readback.read([&](const uint8_t* data, uint32_t pitch) {
        // Rows are copied singly because the mapped pitch can exceed the row: a width of 100 needs
        // 400 bytes, and any padding after them is left out.
        const size_t row = static_cast<size_t>(width) * 4;
        out.resize(row * height);
        for (size_t y = 0; y < height; ++y)
            std::memcpy(out.data() + y * row, data + y * pitch, row);
    });
}

void ObsCropGraphics::clearReady(size_t slot) {
    for (face_gpu::AsyncReadback& readback : slots_[slot].readback)
        readback.clearPending();
}

// The slot can be used again afterwards, as renderCrop creates a missing renderer.
void ObsCropGraphics::release(size_t slot) noexcept {
    Pair& pair = slots_[slot];
    for (gs::TexRender& render : pair.render)
        render.reset();
    for (face_gpu::AsyncReadback& readback : pair.readback)
        readback.release();
}

} // namespace orvane::replay
